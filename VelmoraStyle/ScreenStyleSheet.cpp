/*
 * Remembers in a process-wide set which keys have been installed, so that repeated calls with one
 * key parse and register its CSS a single time.
 */
#include "VelmoraStyle/ScreenStyleSheet.h"

#include <set>

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace velmora {

void ScreenStyleSheet::install(std::string_view key, const std::string& css) {
    static std::set<std::string, std::less<>> installed;
    if (installed.contains(key)) {
        return;
    }
    auto display = Gdk::Display::get_default();
    if (!display) {
        return;
    }
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Recorded last, so a call made before a display exists can be repeated.
    installed.emplace(key);
}

}  // namespace velmora
