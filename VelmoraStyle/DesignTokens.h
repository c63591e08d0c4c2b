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
    // "velmora_secondary_ink": the @define-color name in the style sheet.
    std::string cssColorName() const;

    constexpr bool operator==(const PaletteColor& other) const { return name == other.name; }
};

// The colours every screen uses.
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

// The tokens' style sheet on the default display, following the desktop's
// appearance. Main thread only.
class DesignTokens {
public:
    // Installs the style sheet once per process (later calls return the same
    // instance). Needs GTK initialised with a display.
    static DesignTokens& install();

    Appearance appearance() const { return monitor_.appearance(); }
    // The token's colour in the current appearance, for drawing code.
    Gdk::RGBA color(PaletteColor token) const { return token.rgba(appearance()); }
    // After the style sheet has been reloaded for a new appearance.
    sigc::signal<void(Appearance)>& appearanceChanged() { return appearanceChanged_; }
    const Glib::RefPtr<Gtk::CssProvider>& provider() const { return provider_; }

    // The whole style sheet for one appearance.
    static std::string styleSheet(Appearance appearance);

    // CSS classes. Text drawn in a token: "velmora-color-<token>"; a
    // background in a token: "velmora-background-<token>".
    static std::string colorClass(PaletteColor token);
    static std::string backgroundClass(PaletteColor token);
    static constexpr const char* subheadlineClass = "velmora-subheadline";
    static constexpr const char* mediumClass = "velmora-weight-medium";
    static constexpr const char* semiboldClass = "velmora-weight-semibold";

private:
    DesignTokens();

    AppearanceMonitor monitor_;
    Glib::RefPtr<Gtk::CssProvider> provider_;
    sigc::signal<void(Appearance)> appearanceChanged_;
};

}  // namespace velmora
