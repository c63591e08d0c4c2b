#pragma once

#include <string>

#include <gtkmm/settings.h>

namespace velmora {

// Keeps GTK's own widgets of the share tool (the spinner, focus rings) in
// the light theme, whatever the desktop prefers and whenever it changes its
// mind: no dark preference and no dark variant of the theme. The sheet's own
// colours are the light tokens.
class LightAppearance {
public:
    LightAppearance();
    ~LightAppearance();
    LightAppearance(const LightAppearance&) = delete;
    LightAppearance& operator=(const LightAppearance&) = delete;

    // The light theme of a dark variant's name ("Adwaita-dark" gives
    // "Adwaita"); other names unchanged.
    static std::string lightThemeName(const std::string& name);

private:
    void apply();

    Glib::RefPtr<Gtk::Settings> settings_;
    sigc::connection preferDark_;
    sigc::connection themeName_;
};

}  // namespace velmora
