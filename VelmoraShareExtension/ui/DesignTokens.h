#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

// The share tool's own copy of the design tokens, as far as its sheet uses
// them. The sheet always draws in the light appearance, so each colour here
// is the token's light value. Its own namespace and CSS class names keep it
// apart from the application's tokens.
namespace velmora::share {

// One colour of the palette: an opaque sRGB value (0xRRGGBB).
struct PaletteColor {
    std::string_view name;  // the token's name, e.g. "secondaryInk"
    std::uint32_t value;

    Gdk::RGBA rgba() const;
    // "secondary-ink": the token in CSS class names.
    std::string kebabName() const;

    constexpr bool operator==(const PaletteColor& other) const { return name == other.name; }
};

namespace Palette {
inline constexpr PaletteColor canvas{"canvas", 0xFFFFFF};
inline constexpr PaletteColor ink{"ink", 0x1C1B18};
inline constexpr PaletteColor secondaryInk{"secondaryInk", 0x5C5A52};
inline constexpr PaletteColor mutedInk{"mutedInk", 0x76746A};
inline constexpr PaletteColor divider{"divider", 0xE4E1D7};
inline constexpr PaletteColor softFill{"softFill", 0xF4F1E8};

inline constexpr std::array<PaletteColor, 6> all{canvas, ink, secondaryInk, mutedInk, divider, softFill};
}  // namespace Palette

// The desktop counterparts of the text styles the sheet uses, relative to
// the desktop's body text so that its font size and scaling apply.
enum class TextStyle { title3, headline, subheadline, footnote, caption };

// The capsule-shaped button of the main actions. Filled: the capsule in the
// tint, the label in canvas, the whole button at 0.8 opacity while pressed.
// Not filled: the capsule in canvas (softFill while pressed), the label in
// the tint. Both: a 1 px border in the tint inside the edge, 28 px before
// and after the label, at least 44 px high, the label in subheadline medium.
struct PillButtonStyle {
    static constexpr int horizontalPadding = 28;
    static constexpr int minimumHeight = 44;

    PillButtonStyle(bool filled, PaletteColor tint) : filled(filled), tint(tint) {}

    bool filled;
    PaletteColor tint;

    void apply(Gtk::Button& button) const;
};

// A button in PillButtonStyle whose capsule, not its corners, takes the clicks.
class PillButton : public Gtk::Button {
public:
    PillButton(const Glib::ustring& label, PillButtonStyle style);

protected:
    bool contains_vfunc(double x, double y) const override;
};

// The product mark: a 13 px ring stroked inside at 1.25 px in ink, then the
// word "Velmora" in subheadline semibold ink, 8 px apart, centred
// vertically; read by assistive technologies as the one text "Velmora".
class Wordmark : public Gtk::Box {
public:
    Wordmark();

private:
    Gtk::DrawingArea ring_;
    Gtk::Label word_;
};

// The tokens' style sheet. Its rules apply only inside a widget carrying
// `sheetClass`, so nothing else in the process changes look.
class DesignTokens {
public:
    // Adds the style sheet to the default display once per process. Needs
    // GTK initialised with a display; main thread only.
    static void install();

    static std::string styleSheet();

    // Put on the sheet's top widget (the window).
    static constexpr const char* sheetClass = "velmora-share-sheet";
    // Text drawn in a token.
    static std::string colorClass(PaletteColor token);
    // A background in a token.
    static std::string backgroundClass(PaletteColor token);
    static std::string textClass(TextStyle style);
    // The monospaced design of a text style.
    static constexpr const char* monospacedClass = "share-monospaced";
    static constexpr const char* mediumClass = "share-weight-medium";
    static constexpr const char* semiboldClass = "share-weight-semibold";
    // A button drawn as its label alone: no fill, no border.
    static constexpr const char* plainButtonClass = "share-plain-button";
    // A 1 px line in the divider colour.
    static constexpr const char* dividerClass = "share-divider";
    // A box outlined by a 1 px divider-coloured rounded rectangle (radius 10).
    static constexpr const char* outlinedBoxClass = "share-outlined-box";

    // Gives a label a text style and colour.
    static void style(Gtk::Widget& widget, TextStyle style, PaletteColor color);
};

}  // namespace velmora::share
