#pragma once

#include <string>

#include <gtkmm/widget.h>

namespace velmora {

// What assistive technologies read of a widget, where its own text is not it.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& text);
// Keeps a widget out of (or back in) what assistive technologies read.
void setAccessibilityHidden(Gtk::Widget& widget, bool hidden);

}  // namespace velmora
