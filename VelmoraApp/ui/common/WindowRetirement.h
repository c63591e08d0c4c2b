#pragma once

#include <memory>

#include <gtkmm/window.h>

namespace velmora {

// Takes a sheet or dialog away for good. GTK forgets the window at once: it
// leaves the screen and the list of toplevels that the accessibility layer
// exports, so no screen reader can reach it any more. The object itself is
// deleted on a later turn of the main loop, after the signal that closed it
// (a click inside it) has returned.
//
// A window that is only hidden stays in that list, and GTK 4.8 answers a
// reader that asks for one window more than are shown (its count is a moment
// old) with the last toplevel of the list; when that is a hidden window,
// whose accessible object is gone, building the answer crashes the process.
// Main thread only; null does nothing.
void retireWindow(std::unique_ptr<Gtk::Window> window);

}  // namespace velmora
