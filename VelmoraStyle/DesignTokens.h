#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include "VelmoraStyle/AppearanceMonitor.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

// One colour of the palette: an opaque sRGB value (0xRRGGBB) for each
// appearance.
struct PaletteColor {
    std::string_view name;  // the token's name, e.g. "secondaryInk"
    std::uint32_t light;
    std::uint32_t dark;

    constexpr std::uint32_t value(Appearance appearance) const {
        return appearance == Appearance::dark ? dark : light;
    }
    Gdk::RGBA rgba(Appearance appearance) const;
    // "secondary-ink": the token in CSS class names.
    std::string kebabName() const;
    // "velmora_secondary_ink": the token's named colour in the style sheet.
    std::string cssColorName() const;

    constexpr bool operator==(const PaletteColor& other) const { return name == other.name; }
};

// The colours every screen uses. The style sheet's palettes
// (VelmoraStyle/palette-light.css, palette-dark.css) define the same values
// as named colours; a test keeps the two equal.
namespace Palette {
inline constexpr PaletteColor canvas{"canvas", 0xFFFFFF, 0x161513};
inline constexpr PaletteColor ink{"ink", 0x1C1B18, 0xEDEAE2};
inline constexpr PaletteColor secondaryInk{"secondaryInk", 0x5C5A52, 0xB5B2A8};
inline constexpr PaletteColor mutedInk{"mutedInk", 0x76746A, 0x8C897F};
inline constexpr PaletteColor divider{"divider", 0xE4E1D7, 0x2E2C27};
inline constexpr PaletteColor outline{"outline", 0xCFCBBE, 0x3F3C36};
inline constexpr PaletteColor softFill{"softFill", 0xF4F1E8, 0x24221E};
inline constexpr PaletteColor positive{"positive", 0x2E7D4F, 0x5BBF84};
inline constexpr PaletteColor negative{"negative", 0xB3261E, 0xE8877A};

inline constexpr std::array<PaletteColor, 9> all{canvas,   ink,      secondaryInk, mutedInk, divider,
                                                 outline,  softFill, positive,     negative};
}  // namespace Palette

// The capsule-shaped button of the main actions. Filled: the capsule in the
// tint, the label in canvas, the whole button at 0.8 opacity while pressed.
// Not filled: the capsule in canvas (softFill while pressed), the label in
// the tint. Both: a 1 px border in the tint drawn inside the edge, 28 px
// before and after the label and none above or below, at least 44 px high,
// the label in subheadline medium. A disabled button looks the same.
struct PillButtonStyle {
    static constexpr int horizontalPadding = 28;
    static constexpr int minimumHeight = 44;

    PillButtonStyle(bool filled, PaletteColor tint) : filled(filled), tint(tint) {}

    bool filled;
    PaletteColor tint;

    // Gives the button this style's CSS classes (replacing another pill
    // style's). The style sheet comes from DesignTokens::install().
    void apply(Gtk::Button& button) const;
};

// A button in PillButtonStyle whose capsule, not its corners, takes the
// clicks. Use it for every pill.
class PillButton : public Gtk::Button {
public:
    PillButton(const Glib::ustring& label, PillButtonStyle style);

    void setStyle(PillButtonStyle style) { style.apply(*this); }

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

// Whether the style follows the desktop's light or dark preference or keeps
// to the light appearance whatever the desktop prefers.
enum class AppearanceChoice { followDesktop, alwaysLight };

// The style sheet of both programs (velmora.css, compiled in as a resource)
// and the palette of the current appearance on the default display. Screens
// give their widgets the sheet's classes; none brings a sheet of its own.
// Main thread only.
class DesignTokens {
public:
    // Installs the sheets once per process; later calls return the same
    // instance. Once asked for, alwaysLight holds for the rest of the
    // process. Needs GTK initialised; without a display nothing is added.
    static DesignTokens& install(AppearanceChoice choice = AppearanceChoice::followDesktop);
    // Takes the installed sheets off the display for good and stops
    // following the appearance: for the program that hands its window to
    // the application module, which carries a copy of this library and
    // installs its own.
    static void withdraw();

    Appearance appearance() const { return monitor_ ? monitor_->appearance() : Appearance::light; }
    // The token's colour in the current appearance, for drawing code.
    Gdk::RGBA color(PaletteColor token) const { return token.rgba(appearance()); }
    // After the palette has been switched to a new appearance.
    sigc::signal<void(Appearance)>& appearanceChanged() { return appearanceChanged_; }

    // Resource paths of the style sheet and of each appearance's palette.
    static constexpr const char* styleSheetResource = "/org/velmora/Velmora/style/velmora.css";
    static const char* paletteResource(Appearance appearance);

    // CSS classes. Text drawn in a token: "velmora-color-<token>"; a
    // background in a token: "velmora-background-<token>".
    static std::string colorClass(PaletteColor token);
    static std::string backgroundClass(PaletteColor token);
    // A text style's size (and weight) relative to the surrounding text,
    // for labels styled by CSS rather than by setTextStyle().
    static std::string textClass(TextStyle style);
    static constexpr const char* subheadlineClass = "velmora-subheadline";
    static constexpr const char* monospacedClass = "velmora-monospaced";
    static constexpr const char* mediumClass = "velmora-weight-medium";
    static constexpr const char* semiboldClass = "velmora-weight-semibold";
    // A button drawn as its label alone: no fill, no border, 44 px high.
    static constexpr const char* plainButtonClass = "velmora-plain-button";
    // A 1 px line in the divider colour.
    static constexpr const char* dividerClass = "velmora-divider";
    // A box outlined by a 1 px divider-coloured rounded rectangle (radius 10).
    static constexpr const char* outlinedBoxClass = "velmora-outlined-box";

    // Gives a widget a text style's and a token's classes.
    static void style(Gtk::Widget& widget, TextStyle style, PaletteColor color);

private:
    explicit DesignTokens(AppearanceChoice choice);
    static DesignTokens*& installed();
    void showPalette(Appearance appearance);

    std::unique_ptr<AppearanceMonitor> monitor_;  // none while always light
    Glib::RefPtr<Gtk::CssProvider> rules_;
    Glib::RefPtr<Gtk::CssProvider> palette_;
    sigc::signal<void(Appearance)> appearanceChanged_;
};

}  // namespace velmora
