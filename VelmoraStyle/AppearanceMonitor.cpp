#include "VelmoraStyle/AppearanceMonitor.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velmora {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

// Kept on GTK's settings object, so that every monitor of the process (the
// launcher and the application module carry one each) tells the desktop's
// value from the one a monitor wrote.
constexpr const char* desktopValueKey = "velmora-desktop-prefers-dark";
constexpr const char* writtenKey = "velmora-written-prefers-dark";
constexpr const char* monitorsKey = "velmora-appearance-monitors";

int monitorCount(GObject* settings) { return GPOINTER_TO_INT(g_object_get_data(settings, monitorsKey)); }

// Sets GTK's setting without taking it for the desktop's. GObject may tell
// of the change only once the call has returned (inside another
// notification), so the value written is what marks the one notification
// that is a monitor's own.
void writePrefersDark(Gtk::Settings& settings, bool dark) {
    if (settings.property_gtk_application_prefer_dark_theme().get_value() == dark) return;
    g_object_set_data(G_OBJECT(settings.gobj()), writtenKey, GINT_TO_POINTER(dark ? 2 : 1));
    settings.property_gtk_application_prefer_dark_theme() = dark;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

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
        GObject* object = G_OBJECT(settings_->gobj());
        // While no monitor lives, the setting holds the desktop's value.
        if (monitorCount(object) == 0) {
            const bool dark = settings_->property_gtk_application_prefer_dark_theme().get_value();
            g_object_set_data(object, desktopValueKey, GINT_TO_POINTER(dark ? 2 : 1));
        }
        g_object_set_data(object, monitorsKey, GINT_TO_POINTER(monitorCount(object) + 1));
        settingsChanged_ = settings_->property_gtk_application_prefer_dark_theme().signal_changed().connect(
            [this] { settingChanged(); });
        themeChanged_ = settings_->property_gtk_theme_name().signal_changed().connect([this] { update(); });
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
    themeChanged_.disconnect();
    if (settings_) {
        GObject* object = G_OBJECT(settings_->gobj());
        const int others = monitorCount(object) - 1;
        g_object_set_data(object, monitorsKey, GINT_TO_POINTER(others));
        // The last one gives GTK the desktop's own value back.
        if (others == 0) writePrefersDark(*settings_, g_object_get_data(object, desktopValueKey) == GINT_TO_POINTER(2));
    }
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

void AppearanceMonitor::settingChanged() {
    GObject* object = G_OBJECT(settings_->gobj());
    const bool dark = settings_->property_gtk_application_prefer_dark_theme().get_value();
    if (g_object_get_data(object, writtenKey) == GINT_TO_POINTER(dark ? 2 : 1)) {
        g_object_set_data(object, writtenKey, nullptr);  // a monitor's own answer
        return;
    }

    g_object_set_data(object, desktopValueKey, GINT_TO_POINTER(dark ? 2 : 1));
    update();
}

bool AppearanceMonitor::darkTheme() const {
    // GTK_THEME names the theme and, after a colon, its variant.
    if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
        const std::string_view theme(forced);
        return endsWith(theme, ":dark") || endsWith(theme, "-dark");
    }
    return settings_ && endsWith(settings_->property_gtk_theme_name().get_value().raw(), "-dark");
}

void AppearanceMonitor::update() {
    Appearance next = Appearance::light;
    if (darkTheme()) {
        next = Appearance::dark;
    } else if (portal_) {
        next = *portal_;
    } else if (settings_ && g_object_get_data(G_OBJECT(settings_->gobj()), desktopValueKey) == GINT_TO_POINTER(2)) {
        next = Appearance::dark;
    }
    // GTK's own widgets take the same appearance as ours.
    if (settings_) writePrefersDark(*settings_, next == Appearance::dark);
    if (next != current_) {
        current_ = next;
        changed_.emit(current_);
    }
}

}  // namespace velmora
