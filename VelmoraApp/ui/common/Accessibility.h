#pragma once

#include <optional>
#include <string>

#include <gtkmm/widget.h>

namespace velmora {

// What assistive technologies read of a widget, where its own text is not it.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& text);
// A sentence read after the name; none takes it away.
void setAccessibleDescription(Gtk::Widget& widget, const std::optional<std::string>& text);
// Keeps a widget out of (or back in) what assistive technologies read.
void setAccessibilityHidden(Gtk::Widget& widget, bool hidden);
// Keeps a widget out of (or back in) reach of the pointer, the keyboard and
// assistive technologies: a page that loads behind an indicator.
void setOutOfReach(Gtk::Widget& widget, bool outOfReach);
// Whether a tab (or another selectable item) is the one selected.
void setAccessibleSelected(Gtk::Widget& widget, bool selected);
// What kind of control a widget is read as. GTK takes it only before the
// widget is first shown to assistive technology: call it right after making
// the widget.
void setAccessibleRole(Gtk::Widget& widget, Gtk::Accessible::Role role);
// The widget whose text explains `widget` (a notice under a button), or
// none.
void setAccessibleDescribedBy(Gtk::Widget& widget, Gtk::Widget* explanation);
// A control's name is its own visible text only: a widget that names it a
// second time (as GTK's dialog buttons have) goes.
void nameOnlyByLabel(Gtk::Widget& widget, const std::string& text);

}  // namespace velmora
