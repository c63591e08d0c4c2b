/*
 * Turns a fixed palette and a set of text styles into one CSS string, and supplies the class names
 * that connect widgets to its rules. styleSheet() and the functions that put classes on widgets
 * build those names through the same helpers, so a name changed on one side alone leaves a widget
 * unstyled. install() must have succeeded before the classes show on screen, though they can be
 * added to widgets earlier. PillButton and Wordmark are built on these classes and do by hand what
 * CSS does not cover here: the clickable shape and the drawn ring.
 */
#include "VelmoraShareExtension/ui/DesignTokens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numbers>

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace velmora::share {

namespace {

// PillButtonStyle::apply() puts these names on a button and DesignTokens::styleSheet() writes the
// selectors for them.
constexpr const char* pillClass = "share-pill";
constexpr const char* pillFilledClass = "share-pill-filled";
constexpr const char* pillPlainClass = "share-pill-plain";
constexpr const char* tintClassPrefix = "share-tint-";

constexpr double ringSize = 13;
constexpr double ringStroke = 1.25;
constexpr int wordmarkSpacing = 8;

std::string hex(std::uint32_t value) {
    // Exactly enough for "#", six digits and the terminating zero. The mask below holds the value
    // to six digits, so nothing is cut off: 0x1C1B18 gives "#1C1B18".
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(value & 0xFFFFFF));
    return text;
}

std::string tintClass(PaletteColor tint) {
    return tintClassPrefix + tint.kebabName();
}

// The desktop's body text stands for the 13 pt body of the original sizes.
const char* fontSize(TextStyle style) {
    // Each factor is the original size divided by 13, for example 11 / 13 = 0.846, written 0.85em.
    // An em is relative to the parent's font, so a text class on both a container and its label
    // would multiply: 0.85 x 0.85 is about 0.72.
    switch (style) {
        case TextStyle::title3: return "1.15em";       // 15 pt
        case TextStyle::headline: return "1em";        // 13 pt, bold
        case TextStyle::subheadline: return "0.85em";  // 11 pt
        case TextStyle::footnote: return "0.77em";     // 10 pt
        case TextStyle::caption: return "0.77em";      // 10 pt
    }
    return "1em";
}

const char* textStyleName(TextStyle style) {
    switch (style) {
        case TextStyle::title3: return "title3";
        case TextStyle::headline: return "headline";
        case TextStyle::subheadline: return "subheadline";
        case TextStyle::footnote: return "footnote";
        case TextStyle::caption: return "caption";
    }
    // Reached only for a value outside the enumeration. The sheet has no rule for
    // "share-text-body", so such text keeps its inherited size, in line with the 1em fontSize()
    // returns.
    return "body";
}

// styleSheet() writes text rules for the styles listed here only; a new TextStyle needs an entry
// here as well as a case in both switches.
constexpr std::array<TextStyle, 5> allTextStyles{TextStyle::title3, TextStyle::headline, TextStyle::subheadline,
                                                 TextStyle::footnote, TextStyle::caption};

}  // namespace

// PaletteColor

Gdk::RGBA PaletteColor::rgba() const {
    Gdk::RGBA color;
    // Takes red, green and blue from the high byte down and scales each to 0..1: 0x5C5A52 gives
    // 92/255, 90/255 and 82/255.
    color.set_rgba(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0);
    return color;
}

std::string PaletteColor::kebabName() const {
    std::string out;
    for (char c : name) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '-';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

// PillButtonStyle

void PillButtonStyle::apply(Gtk::Button& button) const {
    // A button may be styled again, so the tint of an earlier call goes first. With two tint
    // classes left on it, both rules would match equally and the later one in the sheet would win,
    // whichever was asked for. Removing a class the button lacks does nothing.
    for (const auto& token : Palette::all) {
        button.remove_css_class(tintClass(token));
    }
    button.remove_css_class(filled ? pillPlainClass : pillFilledClass);
    button.add_css_class(pillClass);
    button.add_css_class(filled ? pillFilledClass : pillPlainClass);
    button.add_css_class(tintClass(tint));
}

// PillButton

PillButton::PillButton(const Glib::ustring& label, PillButtonStyle style) : Gtk::Button(label) {
    style.apply(*this);
}

bool PillButton::contains_vfunc(double x, double y) const {
    graphene_rect_t box;
    // The C function takes a non-const widget but only reads its bounds here. Measuring the widget
    // against itself gives the box in the coordinates that x and y use.
    auto* self = const_cast<GtkWidget*>(GTK_WIDGET(gobj()));
    if (!gtk_widget_compute_bounds(self, self, &box)) {
        return false;
    }
    const double left = box.origin.x;
    const double top = box.origin.y;
    const double width = box.size.width;
    const double height = box.size.height;
    if (x < left || y < top || x >= left + width || y >= top + height) {
        return false;
    }
    // A capsule: a rectangle with a half circle at each end of its long side.
    const double radius = std::min(width, height) / 2;
    // The nearest point to (x, y) on the capsule's middle line; the click counts if it lies within
    // the radius of it. For a 120 x 44 button at the origin the radius is 22, cx stays in 22..98
    // and cy is 22. The corner point (2, 2) is out, as 400 + 400 exceeds 484; (60, 1) is in, as 0
    // + 441 does not. Half the shorter side as radius also keeps each lower bound from passing its
    // upper one, which std::clamp requires.
    const double cx = std::clamp(x, left + radius, left + width - radius);
    const double cy = std::clamp(y, top + radius, top + height - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Wordmark

Wordmark::Wordmark() : Gtk::Box(Gtk::Orientation::HORIZONTAL, wordmarkSpacing), word_("Velmora") {
    set_valign(Gtk::Align::CENTER);

    ring_.set_content_width(static_cast<int>(ringSize));
    ring_.set_content_height(static_cast<int>(ringSize));
    ring_.set_valign(Gtk::Align::CENTER);
    ring_.set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const Gdk::RGBA color = Palette::ink.rgba();
        const double radius = ringSize / 2 - ringStroke / 2;  // the stroke stays inside the 13 px frame
        cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
        cr->set_line_width(ringStroke);
        // The radius is 6.5 - 0.625 = 5.875, so the outer edge of the stroke reaches 6.5. Centring
        // on the size passed in keeps the ring in the middle if the area is given more room.
        cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * std::numbers::pi);
        cr->stroke();
    });
    // Decoration only: the word says it all.
    Glib::Value<bool> hidden;
    // A Glib::Value has to be given its type before set() can store anything in it.
    hidden.init(Glib::Value<bool>::value_type());
    hidden.set(true);
    ring_.update_state(Gtk::Accessible::State::HIDDEN, hidden);

    DesignTokens::style(word_, TextStyle::subheadline, Palette::ink);
    // The subheadline rule sets a size and no weight, so the weight comes from a class of its own.
    word_.add_css_class(DesignTokens::semiboldClass);
    word_.set_valign(Gtk::Align::CENTER);

    append(ring_);
    append(word_);
    Glib::Value<Glib::ustring> label;
    label.init(Glib::Value<Glib::ustring>::value_type());
    label.set("Velmora");
    update_property(Gtk::Accessible::Property::LABEL, label);
}

// DesignTokens

std::string DesignTokens::colorClass(PaletteColor token) {
    return "share-color-" + token.kebabName();
}

std::string DesignTokens::backgroundClass(PaletteColor token) {
    return "share-background-" + token.kebabName();
}

std::string DesignTokens::textClass(TextStyle style) {
    return std::string("share-text-") + textStyleName(style);
}

void DesignTokens::style(Gtk::Widget& widget, TextStyle style, PaletteColor color) {
    // Classes are only added, so give a widget its tokens once. After mutedInk, a second call with
    // ink would leave both colour classes, and mutedInk would still win because its rule comes
    // later in the sheet.
    widget.add_css_class(textClass(style));
    widget.add_css_class(colorClass(color));
}

std::string DesignTokens::styleSheet() {
    // Every rule sits under the sheet's class: it outranks the theme's own
    // rules for the same widgets and reaches nothing outside the sheet.
    const std::string sheet = std::string(".") + sheetClass;
    std::string css;
    for (const auto& token : Palette::all) {
        const std::string color = hex(token.value);
        css += sheet + " ." + colorClass(token) + " { color: " + color + "; }\n";
        // The selector without a space matches the sheet's top widget itself, the one with a space
        // matches widgets inside it. A theme's background image would be painted over the colour,
        // hence "none".
        css += sheet + "." + backgroundClass(token) + ", " + sheet + " ." + backgroundClass(token) +
               " { background-color: " + color + "; background-image: none; }\n";
    }
    for (TextStyle style : allTextStyles) {
        // Only headline fixes a weight. The weight rules further down are equally specific and
        // come later, so a weight class put on a headline wins over its 700.
        css += sheet + " ." + textClass(style) + " { font-size: " + fontSize(style) + ";" +
               (style == TextStyle::headline ? " font-weight: 700;" : "") + " }\n";
    }
    css += sheet + " ." + monospacedClass + " { font-family: monospace; }\n";
    css += sheet + " ." + mediumClass + " { font-weight: 500; }\n";
    css += sheet + " ." + semiboldClass + " { font-weight: 600; }\n";

    // The sheet's spinner and any text without a token of its own stay dark
    // on the canvas, whatever the desktop theme.
    css += sheet + " { color: " + hex(Palette::ink.value) + "; }\n";
    css += sheet + " spinner { color: " + hex(Palette::secondaryInk.value) + "; }\n";

    // Naming the element as well makes this selector outrank the single colour classes, so a plain
    // button stays ink whatever colour token it carries. It sets no font size, which leaves that
    // to the text class.
    css += sheet + " button." + plainButtonClass +
           " {\n"
           "  min-height: 44px; min-width: 0; padding: 0 4px; margin: 0;\n"
           "  border: none; border-radius: 6px; box-shadow: none; outline-offset: -2px;\n"
           "  background: none; text-shadow: none; -gtk-icon-shadow: none; transition: none;\n"
           "  color: " +
           hex(Palette::ink.value) + ";\n}\n";
    css += sheet + " button." + plainButtonClass + ":active { opacity: 0.6; }\n";

    css += sheet + " ." + dividerClass + " { min-height: 1px; background-color: " + hex(Palette::divider.value) +
           "; background-image: none; }\n";
    css += sheet + " ." + outlinedBoxClass + " { border: 1px solid " + hex(Palette::divider.value) +
           "; border-radius: 10px; background: none; }\n";

    // The pill: its border is an inset shadow, so that it adds nothing to the
    // size; the theme's own looks for hover, pressed and disabled give way.
    const std::string pill = sheet + " button." + pillClass;
    // GTK shrinks the 9999px radius to what fits, giving the half-circle ends that
    // PillButton::contains_vfunc() tests for. The border shadow is missing here because it depends
    // on the tint and is written in the loop below.
    css += pill +
           " {\n"
           "  min-height: 44px; min-width: 0; padding: 0 28px; margin: 0;\n"
           "  border: none; border-radius: 9999px; outline-offset: -4px;\n"
           "  background-image: none; text-shadow: none; -gtk-icon-shadow: none;\n"
           "  filter: none; opacity: 1; transition: none;\n"
           "  font-size: " +
           fontSize(TextStyle::subheadline) +
           "; font-weight: 500;\n"
           "}\n";
    // The text is drawn by a label inside the button, which a theme may colour directly;
    // inheriting makes it follow the pill's colour.
    css += pill + " > label { color: inherit; opacity: 1; filter: none; }\n";
    const std::string canvas = hex(Palette::canvas.value);
    const std::string softFill = hex(Palette::softFill.value);
    // One set of rules for each tint apply() can put on a button. With ink, the plain pill is
    // #1C1B18 on #FFFFFF and the filled one the reverse. The :active rule is more specific than
    // the plain one, so it wins while the button is pressed.
    for (const auto& tint : Palette::all) {
        const std::string tinted = hex(tint.value);
        const std::string plainSelector = pill + "." + pillPlainClass + "." + tintClass(tint);
        const std::string filledSelector = pill + "." + pillFilledClass + "." + tintClass(tint);
        const std::string border = "box-shadow: inset 0 0 0 1px " + tinted + ";";
        css += plainSelector + " { color: " + tinted + "; background-color: " + canvas + "; " + border + " }\n";
        css += plainSelector + ":active { background-color: " + softFill + "; }\n";
        css += filledSelector + " { color: " + canvas + "; background-color: " + tinted + "; " + border + " }\n";
    }
    // Outranks the "opacity: 1" of the general pill rule, and serves all tints at once since it
    // names none.
    css += pill + "." + pillFilledClass + ":active { opacity: 0.8; }\n";
    return css;
}

void DesignTokens::install() {
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    // Returns without setting the flag, so a later call, once there is a display, still installs
    // the sheet.
    if (!display) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(styleSheet());
    // Application priority places these rules above the theme's and below the user's own
    // stylesheet. The display keeps its own reference to the provider.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}  // namespace velmora::share
