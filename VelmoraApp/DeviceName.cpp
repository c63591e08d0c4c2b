/*
 * Finds a name for this machine by asking hostnamed over the system bus, then GLib for the host
 * name, and letting choose() pick between them. Failures on the bus are not reported: they become
 * an empty optional, which choose() passes over.
 */
#include "VelmoraApp/DeviceName.h"

#include <gio/gio.h>
#include <glib.h>

#include "VelmoraApp/MainThread.h"

namespace velmora {

namespace {

// hostnamed answers at once when present; do not let a wedged bus hold up
// a sign-in for long.
constexpr int busTimeoutMs = 2000;

bool hasText(const std::optional<std::string>& text) {
    return text && text->find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

std::string DeviceName::choose(const std::optional<std::string>& prettyHostName,
                               const std::optional<std::string>& hostName) {
    // The name is returned as it stands, untrimmed. A pretty name of two spaces with the host name
    // "studio" gives "studio"; two blank names give the fallback.
    if (hasText(prettyHostName)) {
        return *prettyHostName;
    }
    if (hasText(hostName)) {
        return *hostName;
    }
    return std::string(fallback);
}

std::optional<std::string> DeviceName::prettyHostName() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (bus == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    // Properties.Get answers with a variant inside a tuple, hence "(v)". A reply of another type
    // counts as an error and comes back null, as does a timeout.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.hostname1", "/org/freedesktop/hostname1", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.hostname1", "PrettyHostname"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, busTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) {
        GVariant* value = nullptr;
        // Unpacking "v" gives a new reference, so value is released separately from the reply. The
        // text belongs to value and is copied into name before that.
        g_variant_get(reply, "(v)", &value);
        if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            const gchar* text = g_variant_get_string(value, nullptr);
            if (text != nullptr && *text != '\0') {
                name = text;
            }
        }
        if (value != nullptr) {
            g_variant_unref(value);
        }
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return name;
}

std::string DeviceName::current() {
    assertNotMainThread();
    const char* host = g_get_host_name();
    return choose(prettyHostName(), host != nullptr ? std::optional<std::string>(host) : std::nullopt);
}

}  // namespace velmora
