#pragma once

#include <gtkmm/label.h>

namespace velmora {

// The desktop's text styles that the screens use, as steps from the
// surrounding body text (13 points where the platform's styles were drawn
// up): title 3 is 15, headline 13 bold, subheadline 11, footnote and
// caption 10.
enum class TextStyle { title3, headline, body, subheadline, footnote, caption };

// Extra looks on top of a style; combine with |.
enum TextTrait : unsigned {
    plainText = 0,
    monospaced = 1u << 0,
    underlined = 1u << 1,  // a solid line in the text's own colour
    semibold = 1u << 2,
};

constexpr TextTrait operator|(TextTrait a, TextTrait b) {
    return static_cast<TextTrait>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Gives `label` the style through Pango attributes (replacing earlier ones),
// so that the colour classes of the design tokens still apply.
void setTextStyle(Gtk::Label& label, TextStyle style, TextTrait traits = plainText);

}  // namespace velmora
