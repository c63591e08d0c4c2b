/*
 * Passes accessible names, descriptions, states and relations to GTK, partly through gtkmm's typed
 * values and partly through the C API. An absent description or explanation resets the attribute
 * instead of setting an empty one. Nothing is stored here.
 */
#include "VelmoraApp/ui/common/Accessibility.h"

#include <gtk/gtk.h>

namespace velmora {

void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
    Glib::Value<Glib::ustring> label;
    // The value needs its type from init() before set() can store into it.
    label.init(Glib::Value<Glib::ustring>::value_type());
    label.set(text);
    widget.update_property(Gtk::Accessible::Property::LABEL, label);
}

void setAccessibleDescription(Gtk::Widget& widget, const std::optional<std::string>& text) {
    if (!text) {
        widget.reset_property(Gtk::Accessible::Property::DESCRIPTION);
        return;
    }
    Glib::Value<Glib::ustring> description;
    description.init(Glib::Value<Glib::ustring>::value_type());
    description.set(*text);
    widget.update_property(Gtk::Accessible::Property::DESCRIPTION, description);
}

void setAccessibilityHidden(Gtk::Widget& widget, bool hidden) {
    Glib::Value<bool> value;
    value.init(Glib::Value<bool>::value_type());
    value.set(hidden);
    widget.update_state(Gtk::Accessible::State::HIDDEN, value);
}

void setOutOfReach(Gtk::Widget& widget, bool outOfReach) {
    // can_target governs the pointer and can_focus the keyboard; neither hides the widget from
    // assistive technologies, so the third call is needed.
    widget.set_can_target(!outOfReach);
    widget.set_can_focus(!outOfReach);
    setAccessibilityHidden(widget, outOfReach);
}

void setAccessibleSelected(Gtk::Widget& widget, bool selected) {
    // "Selected" may also be undefined, so GTK reads it as an integer, not
    // from a boolean GValue.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED,
                                selected ? TRUE : FALSE, -1);
}

void setAccessibleRole(Gtk::Widget& widget, Gtk::Accessible::Role role) {
    g_object_set(widget.gobj(), "accessible-role", static_cast<GtkAccessibleRole>(role), nullptr);
}

void setAccessibleDescribedBy(Gtk::Widget& widget, Gtk::Widget* explanation) {
    if (explanation == nullptr) {
        widget.reset_relation(Gtk::Accessible::Relation::DESCRIBED_BY);
        return;
    }
    // The null ends the list of describing widgets, and -1 ends the list of relations.
    gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY,
                                   explanation->gobj(), nullptr, -1);
}

void nameOnlyByLabel(Gtk::Widget& widget, const std::string& text) {
    // A labelled-by relation outranks a label when the name is worked out, so setting the label
    // alone would not be enough.
    widget.reset_relation(Gtk::Accessible::Relation::LABELLED_BY);
    setAccessibleLabel(widget, text);
}

}  // namespace velmora
