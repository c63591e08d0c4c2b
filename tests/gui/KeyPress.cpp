/*
 * Sends synthetic key events to a GTK window under X11. The two-argument pressKey forwards with
 * modifier 0, meaning none; the longer form looks up its key codes, moves the focus, then queues
 * the events on GDK's own X connection.
 */
#include "tests/gui/KeyPress.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velmora {

bool giveKeyboardFocus(Gtk::Window& window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!GDK_IS_X11_DISPLAY(display) || surface == nullptr) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    // X answers a focus request for a window that is not viewable with a BadMatch error, which the
    // return value here does not show, so map the window first.
    XSetInputFocus(x, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    XFlush(x);
    return true;
}

bool pressKey(Gtk::Window& window, unsigned int keyval) { return pressKey(window, 0, keyval); }

bool pressKey(Gtk::Window& window, unsigned int modifier, unsigned int keyval) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    // GDK's key values are X's key symbols.
    const KeyCode code = XKeysymToKeycode(x, keyval);
    const KeyCode held = modifier != 0 ? XKeysymToKeycode(x, modifier) : 0;
    // A code of 0 means no key yields that symbol. Stopping before any event keeps Ctrl+2 from
    // arriving as a plain 2.
    if (code == 0 || (modifier != 0 && held == 0)) return false;
    // No window manager hands the focus on under the test display.
    if (!giveKeyboardFocus(window)) return false;
    // The modifier goes down first and up last, so it covers the whole key stroke and does not
    // stay held for later ones.
    if (held != 0) XTestFakeKeyEvent(x, held, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (held != 0) XTestFakeKeyEvent(x, held, False, CurrentTime);
    XFlush(x);
    return true;
}

}  // namespace velmora
