#pragma once

#include <gtkmm/window.h>

namespace velmora {

// Presses and releases one key as a person's keyboard does: the X server's
// test extension types it into `window`, which first gets the keyboard
// focus. The key arrives through the display connection, so GTK handles it
// on a later turn of the main loop. False when the display is no X display
// or the window has no surface.
bool pressKey(Gtk::Window& window, unsigned int keyval);
// The same while the modifier key `modifier` (GDK_KEY_Control_L) is held:
// a shortcut such as Ctrl+2.
bool pressKey(Gtk::Window& window, unsigned int modifier, unsigned int keyval);

// Gives `window` the keyboard, as a desktop's window manager does when a
// window above it closes; the test display has none. False as pressKey.
bool giveKeyboardFocus(Gtk::Window& window);

}  // namespace velmora
