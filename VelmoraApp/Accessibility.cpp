/*
 * Each function wraps its argument in a typed Glib::Value and hands it to GTK's accessible
 * interface, the label as a property, the hiding as a state.
 */
#include "VelmoraApp/Accessibility.h"

namespace velmora {

void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
    Glib::Value<Glib::ustring> label;
    label.init(Glib::Value<Glib::ustring>::value_type());
    label.set(text);
    widget.update_property(Gtk::Accessible::Property::LABEL, label);
}

void setAccessibilityHidden(Gtk::Widget& widget, bool hidden) {
    Glib::Value<bool> value;
    value.init(Glib::Value<bool>::value_type());
    value.set(hidden);
    widget.update_state(Gtk::Accessible::State::HIDDEN, value);
}

}  // namespace velmora
