/*
 * Drives the desktop keyring over the session bus with synchronous GDBus calls. Locking, unlocking
 * and restarting each send their request and then read the collection's Locked property back, so
 * success means the state was observed and not merely that a call was answered. Each method takes
 * its own reference to the bus connection and drops it before that final check, which fetches the
 * connection again.
 */
#include "tests/support/TestKeyring.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <signal.h>

#include <gio/gio.h>

namespace velmora {
namespace {

constexpr const char* secrets = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* loginPath = "/org/freedesktop/secrets/collection/login";

// GIO hands out one shared connection per process; the caller owns the returned reference and must
// release it.
GDBusConnection* sessionBus() {
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// The reply, or null when the call failed.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* parameters) {
    // Floating parameters are consumed by the call, so callers don't free them. The wait is
    // limited to 10 seconds, and the error details are dropped.
    return g_dbus_connection_call_sync(bus, secrets, path, interface, method, parameters, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
}

// A call to the bus itself.
GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* parameters) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
}

// The process id of the keyring on the bus, or 0 when none holds the name.
guint32 keyringProcess(GDBusConnection* bus) {
    // This query does not start the service it asks about, so polling it during a restart cannot
    // bring the keyring back early.
    GVariant* reply = callBus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", secrets));
    if (reply == nullptr) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

}  // namespace

bool TestKeyring::lockDefaultCollection() {
    GDBusConnection* bus = sessionBus();
    if (bus == nullptr) return false;
    const char* paths[] = {loginPath, nullptr};
    GVariant* reply = call(bus, servicePath, "org.freedesktop.Secret.Service", "Lock",
                           g_variant_new("(^ao)", paths));
    if (reply != nullptr) g_variant_unref(reply);
    g_object_unref(bus);
    // A reply alone doesn't prove the lock took effect. An empty optional compares unequal to
    // true, so an unanswered property query counts as failure too.
    return reply != nullptr && defaultCollectionIsLocked() == true;
}

bool TestKeyring::unlockDefaultCollection() {
    const char* password = std::getenv("VELMORA_TEST_KEYRING_PASSWORD");
    if (password == nullptr) return false;
    GDBusConnection* bus = sessionBus();
    if (bus == nullptr) return false;
    // The keyring accepts the password only inside a session opened on this
    // same connection; "plain" carries it unencrypted over the private bus.
    bool unlocked = false;
    GVariant* opened = call(bus, servicePath, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (opened != nullptr) {
        const char* session = nullptr;
        // The & makes session point into opened, which therefore has to live until the Close call
        // below is done.
        g_variant_get(opened, "(v&o)", nullptr, &session);
        // The four fields are the session path, an empty parameter array, the password bytes
        // without their terminating zero, and the content type. The @ entries hand the new arrays
        // over to the tuple.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
        GVariant* reply = call(bus, servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                               "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", loginPath, secret));
        if (reply != nullptr) g_variant_unref(reply);
        GVariant* closed = call(bus, session, "org.freedesktop.Secret.Session", "Close", nullptr);
        if (closed != nullptr) g_variant_unref(closed);
        g_variant_unref(opened);
        // reply was already released; only whether it was null is still of interest here.
        unlocked = reply != nullptr;
    }
    g_object_unref(bus);
    return unlocked && defaultCollectionIsLocked() == false;
}

bool TestKeyring::restart() {
    GDBusConnection* bus = sessionBus();
    if (bus == nullptr) return false;
    bool restarted = false;
    const guint32 old = keyringProcess(bus);
    // A pid of 0 must never reach kill(), which would signal this test's whole process group.
    if (old != 0 && kill(static_cast<pid_t>(old), SIGTERM) == 0) {
        // Gone once its name has no owner; a generous bound for a loaded machine.
        bool gone = false;
        // Up to 1000 rounds with 10 ms pauses give about 10 seconds, plus the time the bus calls
        // take.
        for (int i = 0; i < 1000 && !gone; ++i) {
            gone = keyringProcess(bus) == 0;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The bus answers once the new daemon holds the name.
        GVariant* started = gone ? callBus(bus, "StartServiceByName", g_variant_new("(su)", secrets, 0u)) : nullptr;
        if (started != nullptr) g_variant_unref(started);
        const guint32 now = started != nullptr ? keyringProcess(bus) : 0;
        // A different pid shows that another process now holds the name, not the old one still
        // answering.
        restarted = now != 0 && now != old;
    }
    g_object_unref(bus);
    // A new daemon whose default collection is still locked counts as a failed restart.
    return restarted && defaultCollectionIsLocked() == false;
}

std::optional<bool> TestKeyring::defaultCollectionIsLocked() {
    GDBusConnection* bus = sessionBus();
    if (bus == nullptr) return std::nullopt;
    GVariant* reply = call(bus, loginPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    std::optional<bool> locked;
    if (reply != nullptr) {
        GVariant* value = nullptr;
        // Unpacking the variant yields a new reference to the inner value, so both it and the
        // reply are released.
        g_variant_get(reply, "(v)", &value);
        locked = g_variant_get_boolean(value) != FALSE;
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return locked;
}

}  // namespace velmora
