#pragma once

// What a screen reader is told about the controls of a widget tree, read
// from GTK's own accessible properties (its test backend, which the test
// application turns on).

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

namespace velmora::accessible {

inline bool isControl(GtkAccessibleRole role) {
    switch (role) {
        case GTK_ACCESSIBLE_ROLE_BUTTON:
        case GTK_ACCESSIBLE_ROLE_LINK:
        case GTK_ACCESSIBLE_ROLE_TAB:
        case GTK_ACCESSIBLE_ROLE_CHECKBOX:
        case GTK_ACCESSIBLE_ROLE_SWITCH:
        case GTK_ACCESSIBLE_ROLE_RADIO:
        case GTK_ACCESSIBLE_ROLE_MENU_ITEM:
        case GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX:
        case GTK_ACCESSIBLE_ROLE_MENU_ITEM_RADIO:
            return true;
        default:
            return false;
    }
}

inline GtkAccessible* of(GtkWidget* widget) { return GTK_ACCESSIBLE(widget); }

// Kept out of what assistive technologies read.
inline bool isHidden(GtkWidget* widget) {
    if (!gtk_test_accessible_has_state(of(widget), GTK_ACCESSIBLE_STATE_HIDDEN)) return false;
    char* differs = gtk_test_accessible_check_state(of(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
    const bool hidden = differs == nullptr;
    g_free(differs);
    return hidden;
}

// The LABEL property as set, if it is.
inline std::optional<std::string> labelProperty(GtkWidget* widget) {
    if (!gtk_test_accessible_has_property(of(widget), GTK_ACCESSIBLE_PROPERTY_LABEL)) return std::nullopt;
    // The check answers with the value it found when it differs from the one asked.
    static const char* const never = "\x01";
    char* found = gtk_test_accessible_check_property(of(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, never);
    std::string text = found != nullptr ? found : never;
    g_free(found);
    return text;
}

// The labels a person sees inside a control, in order.
inline void collectLabels(GtkWidget* widget, std::vector<GtkWidget*>& labels) {
    // A popover of the control is a surface of its own, not its text.
    if (!gtk_widget_get_visible(widget) || isHidden(widget) || GTK_IS_NATIVE(widget)) return;
    if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)) != '\0') labels.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectLabels(child, labels);
}

// One control and what is wrong with what it says; empty when nothing is.
struct Finding {
    std::string control;  // type and widget name
    std::string fault;
};

// The control's type and name, and the types of the few widgets it sits in.
inline std::string describe(GtkWidget* widget) {
    std::string text = std::string(G_OBJECT_TYPE_NAME(widget)) + " \"" + gtk_widget_get_name(widget) + "\"";
    int shown = 0;
    for (GtkWidget* parent = gtk_widget_get_parent(widget); parent && shown < 3;
         parent = gtk_widget_get_parent(parent), ++shown)
        text += std::string(" in ") + G_OBJECT_TYPE_NAME(parent);
    return text;
}

// The tooltip that shows over the control: its own, or that of the widget
// it is part of (a menu button's inner button).
inline std::string tooltipOver(GtkWidget* widget) {
    for (GtkWidget* each = widget; each != nullptr; each = gtk_widget_get_parent(each)) {
        if (const char* tooltip = gtk_widget_get_tooltip_text(each)) return tooltip;
        if (GTK_IS_NATIVE(each)) break;
    }
    return "";
}

// Calls `visit` with every widget of `root` a screen reader can reach: shown
// and not hidden from assistive technologies, nor inside what is.
template <class Visit>
void forEachReadable(Gtk::Widget& root, Visit visit) {
    std::vector<GtkWidget*> pending{root.gobj()};
    while (!pending.empty()) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        if (!gtk_widget_get_visible(widget) || isHidden(widget)) continue;
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
        visit(widget);
    }
}

// Every control a person can reach in `root` (shown, not hidden from
// assistive technologies) has a name, and it is read once: its visible
// text (its labels joined by ", "), or its tooltip when it shows no text,
// perhaps followed by what tells it apart from others of the same text; an
// icon without either needs a name of its own.
inline std::vector<Finding> unnamedControls(Gtk::Widget& root) {
    std::vector<Finding> findings;
    forEachReadable(root, [&](GtkWidget* widget) {
        if (!isControl(gtk_accessible_get_accessible_role(of(widget)))) return;

        std::vector<GtkWidget*> labels;
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            collectLabels(child, labels);
        std::string expected;
        for (GtkWidget* label : labels) {
            if (!expected.empty()) expected += ", ";
            expected += gtk_label_get_text(GTK_LABEL(label));
        }
        if (expected.empty()) expected = tooltipOver(widget);

        const std::optional<std::string> label = labelProperty(widget);
        const bool labelledBy = gtk_test_accessible_has_relation(of(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        std::string fault;
        if (expected.empty()) {
            // An icon without a tooltip: its label is all there is.
            if (!label || label->empty()) fault = "shows no text, has no tooltip and no accessible name";
        } else if (label && labelledBy) {
            fault = "named twice: by its label property and by a labelling widget";
        } else if (label) {
            // What it shows leads its name ("Review" read as "Review Phone").
            if (label->rfind(expected, 0) != 0) fault = "named \"" + *label + "\", shows \"" + expected + "\"";
        } else if (labelledBy) {
            // A reference list goes in as arguments ending in nullptr.
            char* differs = labels.size() == 1 ? gtk_test_accessible_check_relation(
                                                     of(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY, labels.front(), nullptr)
                                               : g_strdup("not one label of its own");
            if (differs != nullptr) fault = std::string("labelled by something other than its own text: ") + differs;
            g_free(differs);
        } else {
            fault = "has no accessible name; shows \"" + expected + "\"";
        }
        if (!fault.empty()) findings.push_back({describe(widget), fault});
    });
    return findings;
}

// Images and lists of tabs that a screen reader reads by their GTK type
// name ("gtkmm__GtkImage"): shown to assistive technologies without a name
// of their own. An image beside the text that says it is hidden; a list of
// tabs has a name.
inline std::vector<Finding> readsAsTypeName(Gtk::Widget& root) {
    std::vector<Finding> findings;
    forEachReadable(root, [&](GtkWidget* widget) {
        switch (gtk_accessible_get_accessible_role(of(widget))) {
            case GTK_ACCESSIBLE_ROLE_IMG:
            case GTK_ACCESSIBLE_ROLE_TAB_LIST:
                break;
            default:
                return;
        }
        const std::optional<std::string> label = labelProperty(widget);
        if ((label && !label->empty()) ||
            gtk_test_accessible_has_relation(of(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY))
            return;
        findings.push_back({describe(widget), "neither named nor hidden: read as its type name"});
    });
    return findings;
}

// Whether `widget` is announced as selected.
inline bool isSelected(Gtk::Widget& widget) {
    char* differs = gtk_test_accessible_check_state(of(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, TRUE);
    const bool selected = differs == nullptr;
    g_free(differs);
    return selected;
}

inline GtkAccessibleRole roleOf(Gtk::Widget& widget) { return gtk_accessible_get_accessible_role(of(widget.gobj())); }

inline std::ostream& operator<<(std::ostream& out, const Finding& finding) {
    return out << finding.control << ": " << finding.fault;
}
}  // namespace velmora::accessible
