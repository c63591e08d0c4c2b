#pragma once

#include <cstdint>
#include <optional>

#include <gio/gio.h>
#include <gtkmm/settings.h>
#include <sigc++/signal.h>

namespace velmora {

enum class Appearance { light, dark };

// Follows the desktop's light or dark preference: the Settings portal's
// "org.freedesktop.appearance" "color-scheme" while the portal gives a
// definite answer, else GTK's gtk-application-prefer-dark-theme setting.
// The portal is asked asynchronously, so the first value comes from GTK and
// changed() fires when the portal's answer differs. Main thread only.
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
    void update();

    Glib::RefPtr<Gtk::Settings> settings_;
    sigc::connection settingsChanged_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    bool portalSignalled_ = false;  // a change signal beats an older Read answer
    std::optional<Appearance> portal_;
    Appearance current_ = Appearance::light;
    sigc::signal<void(Appearance)> changed_;
};

}  // namespace velmora
