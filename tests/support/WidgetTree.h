#pragma once

#include <string>

#include <gtkmm/widget.h>

namespace velmora {

// The first widget in `root`'s tree (itself included) with this widget name,
// depth first; nullptr when none.
inline Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    if (root.get_name().raw() == name) return &root;
    for (auto* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        if (auto* found = findNamed(*child, name)) return found;
    }
    return nullptr;
}

// Whether the widget of that name under `root` is shown: it and all its
// ancestors are visible (mapped).
inline bool shows(Gtk::Widget& root, const std::string& name) {
    auto* widget = findNamed(root, name);
    return widget && widget->get_mapped();
}

// The same, counting only widgets of type T.
template <class T>
T* findNamed(Gtk::Widget& root, const std::string& name) {
    if (root.get_name().raw() == name) {
        if (auto* found = dynamic_cast<T*>(&root)) return found;
    }
    for (auto* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        if (auto* found = findNamed<T>(*child, name)) return found;
    }
    return nullptr;
}

}  // namespace velmora
