#pragma once

#include <gtkmm/window.h>

namespace velmora {

// The window that anchors a web-authentication sheet: the application's
// focused window, else the first of its windows (GTK keeps them most
// recently focused first), else a new empty window that joins the
// application and lives as long as it. Main thread; needs GTK initialised.
Gtk::Window& presentationWindow();

}  // namespace velmora
