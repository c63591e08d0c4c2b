#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace velmora {

// The compact button of the waiting-clients views: the label in caption
// monospace ink inside a capsule (12 px before and after, 4 above and
// below) filled with canvas, softFill while pressed, its 1 px border in ink
// drawn inside; around it a frame of at least 44 by 44 px that takes the
// clicks as a whole.
struct SmallPillButtonStyle {
    static constexpr int minimumSize = 44;
    static constexpr const char* buttonClass = "velmora-small-pill";
    static constexpr const char* capsuleClass = "velmora-small-pill-capsule";

    // Makes `button`'s child the capsule around `title` (plain text), and
    // installs the design tokens, whose style sheet draws it.
    void apply(Gtk::Button& button, const Glib::ustring& title) const;
};

}  // namespace velmora
