/*
 * Takes the Secret Service name on the session bus and swallows the calls sent to it. The
 * constructor opens a connection, installs the filter and then asks for the name; a failure on the
 * way leaves ownsName() false. The filter counts through a shared counter of its own, and the
 * destructor undoes the steps in reverse.
 */
#include "tests/support/SilentSecretService.h"

namespace velmora {

SilentSecretService::SilentSecretService() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return;
    // A separate connection rather than the process's shared one, so the filter drops nothing
    // meant for other users of the bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_ == nullptr) return;
    // Before the name is ours, so that no call slips through.
    filter_ = g_dbus_connection_add_filter(connection_, &SilentSecretService::drop,
                                           new std::shared_ptr<Count>(dropped_),
                                           [](gpointer count) { delete static_cast<std::shared_ptr<Count>*>(count); });
    // If another process holds the name, the bus refuses at once instead of putting this
    // connection in a queue for it.
    constexpr guint32 doNotQueue = 4;
    constexpr guint32 primaryOwner = 1;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", doNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply != nullptr) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        ownsName_ = answer == primaryOwner;
        g_variant_unref(reply);
    }
}

SilentSecretService::~SilentSecretService() {
    if (connection_ == nullptr) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    // Closing the connection makes the bus release the name.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

GDBusMessage* SilentSecretService::drop(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer count) {
    // Replies and signals must pass: the answer to RequestName itself comes through this filter.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        ++**static_cast<std::shared_ptr<Count>*>(count);
        // A filter owns the message it is given, so one it does not pass on has to be released
        // here.
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

}  // namespace velmora
