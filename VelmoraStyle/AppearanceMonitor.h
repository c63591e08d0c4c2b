#pragma once

#include <cstdint>
#include <optional>

#include <gio/gio.h>
#include <gtkmm/settings.h>
#include <sigc++/signal.h>

namespace velmora {

enum class Appearance { light, dark };

// Follows the desktop's light or dark preference: a dark GTK theme (its name
// ends in "-dark", or GTK_THEME asks for the dark variant), else the Settings
// portal's "org.freedesktop.appearance" "color-scheme" while the portal
// gives a definite answer, else the desktop's own
// gtk-application-prefer-dark-theme setting. The portal is asked
// asynchronously, so the first value comes from GTK and changed() fires
// when the portal's answer differs.
//
// GTK's own widgets (menus, the menu bar, file choosers) follow the same
// answer: the monitor sets gtk-application-prefer-dark-theme to it, and
// keeps the desktop's own value of that setting aside (on the settings
// object, shared by every monitor of the process). Main thread only.
class AppearanceMonitor {
public:
    AppearanceMonitor();
    ~AppearanceMonitor();
    AppearanceMonitor(const AppearanceMonitor&) = delete;
    AppearanceMonitor& operator=(const AppearanceMonitor&) = delete;

    Appearance appearance() const { return current_; }
    sigc::signal<void(Appearance)>& changed() { return changed_; }

    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, and
    // anything else (0, no preference) leaves the choice to GTK.
    static std::optional<Appearance> fromColorScheme(std::uint32_t value);

private:
    static void onBus(GObject* source, GAsyncResult* result, gpointer self);
    static void onRead(GObject* source, GAsyncResult* result, gpointer self);
    static void onSettingChanged(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters, gpointer self);
    void takePortalValue(GVariant* value);
    void settingChanged();
    bool darkTheme() const;
    void update();

    Glib::RefPtr<Gtk::Settings> settings_;
    sigc::connection settingsChanged_;
    sigc::connection themeChanged_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    bool portalSignalled_ = false;  // a change signal beats an older Read answer
    std::optional<Appearance> portal_;
    Appearance current_ = Appearance::light;
    sigc::signal<void(Appearance)> changed_;
};

}  // namespace velmora
