#include "VelmoraStyle/AppearanceMonitor.h"

#include <cstring>

namespace velmora {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

}  // namespace

std::optional<Appearance> AppearanceMonitor::fromColorScheme(std::uint32_t value) {
    switch (value) {
        case 1:
            return Appearance::dark;
        case 2:
            return Appearance::light;
        default:
            return std::nullopt;
    }
}

AppearanceMonitor::AppearanceMonitor() : settings_(Gtk::Settings::get_default()), cancellable_(g_cancellable_new()) {
    if (settings_) {
        settingsChanged_ = settings_->property_gtk_application_prefer_dark_theme().signal_changed().connect(
            [this] { update(); });
    }
    update();
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &AppearanceMonitor::onBus, this);
}

AppearanceMonitor::~AppearanceMonitor() {
    // Pending calls end with G_IO_ERROR_CANCELLED and do not touch `this`;
    // an unsubscribed signal is never delivered.
    g_cancellable_cancel(cancellable_);
    if (subscription_ != 0) {
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    }
    if (bus_ != nullptr) {
        g_object_unref(bus_);
    }
    g_object_unref(cancellable_);
    settingsChanged_.disconnect();
}

void AppearanceMonitor::onBus(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        g_error_free(error);  // no session bus: GTK's setting decides
        return;
    }
    auto* monitor = static_cast<AppearanceMonitor*>(self);
    if (g_cancellable_is_cancelled(monitor->cancellable_)) {
        g_object_unref(bus);
        return;
    }
    monitor->bus_ = bus;
    // Subscribe first, so that no change between the answer and the
    // subscription goes unseen.
    monitor->subscription_ = g_dbus_connection_signal_subscribe(
        bus, portalName, settingsInterface, "SettingChanged", portalPath, appearanceNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, &AppearanceMonitor::onSettingChanged, monitor, nullptr);
    g_dbus_connection_call(bus, portalName, portalPath, settingsInterface, "Read",
                           g_variant_new("(ss)", appearanceNamespace, colorSchemeKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, monitor->cancellable_, &AppearanceMonitor::onRead, monitor);
}

void AppearanceMonitor::onRead(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        // Cancelled (the monitor is gone), no portal, or no such setting:
        // GTK's setting decides.
        g_error_free(error);
        return;
    }
    auto* monitor = static_cast<AppearanceMonitor*>(self);
    if (!monitor->portalSignalled_) {
        GVariant* value = g_variant_get_child_value(reply, 0);
        monitor->takePortalValue(value);
        g_variant_unref(value);
    }
    g_variant_unref(reply);
}

void AppearanceMonitor::onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (std::strcmp(space, appearanceNamespace) == 0 && std::strcmp(key, colorSchemeKey) == 0) {
        auto* monitor = static_cast<AppearanceMonitor*>(self);
        monitor->portalSignalled_ = true;
        monitor->takePortalValue(value);
    }
    g_variant_unref(value);
}

void AppearanceMonitor::takePortalValue(GVariant* value) {
    // Read wraps the value in one variant more than SettingChanged does.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    portal_ = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? fromColorScheme(g_variant_get_uint32(inner))
                                                                  : std::nullopt;
    g_variant_unref(inner);
    update();
}

void AppearanceMonitor::update() {
    Appearance next = Appearance::light;
    if (portal_) {
        next = *portal_;
    } else if (settings_ && settings_->property_gtk_application_prefer_dark_theme().get_value()) {
        next = Appearance::dark;
    }
    if (next != current_) {
        current_ = next;
        changed_.emit(current_);
    }
}

}  // namespace velmora
