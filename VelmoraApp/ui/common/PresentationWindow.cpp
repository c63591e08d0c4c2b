#include "VelmoraApp/ui/common/PresentationWindow.h"

#include <gtkmm/application.h>

namespace velmora {

Gtk::Window& presentationWindow() {
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (application) {
        const auto windows = application->get_windows();
        for (Gtk::Window* window : windows) {
            if (window->is_active()) {
                return *window;
            }
        }
        if (!windows.empty()) {
            return *windows.front();
        }
    }
    // GTK keeps a reference to every toplevel; managed, the wrapper goes
    // with it when the window is destroyed.
    auto* window = Gtk::make_managed<Gtk::Window>();
    if (application) {
        application->add_window(*window);
    }
    return *window;
}

}  // namespace velmora
