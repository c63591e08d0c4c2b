/*
 * Turns palette colours into CSS class names and Gdk colours, gives widgets those classes, and
 * keeps two style providers on the default display: fixed rules and a palette that can be swapped.
 * Widgets carry class names rather than colours, so a change of appearance only reloads the
 * palette provider. The providers belong to one instance per process, which install() creates and
 * withdraw() takes off the display; an AppearanceMonitor, when there is one, drives the swap
 * through showPalette().
 */
#include "VelmoraStyle/DesignTokens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include <gdkmm/display.h>
#include <gtkmm/stylecontext.h>

// The style sheets compiled in by glib-compile-resources.
extern "C" void velmora_style_register_resource(void);

namespace velmora {

namespace {

constexpr const char* pillClass = "velmora-pill";
constexpr const char* pillFilledClass = "velmora-pill-filled";
constexpr const char* pillPlainClass = "velmora-pill-plain";
constexpr const char* tintClassPrefix = "velmora-tint-";

constexpr double ringSize = 13;
constexpr double ringStroke = 1.25;
constexpr int wordmarkSpacing = 8;

// The token's camel case becomes dashes: secondaryInk gives "velmora-tint-secondary-ink".
std::string tintClass(PaletteColor tint) {
    return tintClassPrefix + tint.kebabName();
}

}  // namespace

// PaletteColor

Gdk::RGBA PaletteColor::rgba(Appearance appearance) const {
    const std::uint32_t v = value(appearance);
    Gdk::RGBA color;
    // Each byte is shifted down, masked and scaled to 0..1: 0x2E7D4F gives 46/255, 125/255 and
    // 79/255, about 0.18, 0.49 and 0.31.
    color.set_rgba(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1.0);
    return color;
}

std::string PaletteColor::kebabName() const {
    std::string out;
    for (char c : name) {
        // The cast matters because std::isupper is undefined for negative char values. A capital
        // also brings a dash before it, so token names start in lower case to avoid a leading
        // dash.
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '-';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

std::string PaletteColor::cssColorName() const {
    std::string out = "velmora_" + kebabName();
    for (char& c : out) {
        if (c == '-') {
            c = '_';
        }
    }
    return out;
}

// PillButtonStyle

void PillButtonStyle::apply(Gtk::Button& button) const {
    // The button's earlier tint is not remembered, so every palette tint is taken off; removing a
    // class the button lacks does nothing. The new classes go on afterwards, or this loop would
    // strip the new tint too.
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
    // The border box in the widget's own coordinates (its origin is the
    // content box, inside the padding).
    graphene_rect_t box;
    auto* self = const_cast<GtkWidget*>(GTK_WIDGET(gobj()));
    if (!gtk_widget_compute_bounds(self, self, &box)) {
        return false;
    }
    const double left = box.origin.x;
    const double top = box.origin.y;
    const double width = box.size.width;
    const double height = box.size.height;
    // Left and top edges count as inside, right and bottom do not, so a box of zero width or
    // height contains no point.
    if (x < left || y < top || x >= left + width || y >= top + height) {
        return false;
    }
    // A capsule: a rectangle with a half circle at each end of its long side.
    const double radius = std::min(width, height) / 2;
    // The nearest point on the capsule's middle line. For a 100 by 44 box at the origin the radius
    // is 22, cx stays within 22..78 and cy is 22. The corner point (2, 2) gives 400 + 400 = 800,
    // over 484, and misses; (50, 1) gives 441 and hits.
    const double cx = std::clamp(x, left + radius, left + width - radius);
    const double cy = std::clamp(y, top + radius, top + height - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Wordmark

Wordmark::Wordmark() : Gtk::Box(Gtk::Orientation::HORIZONTAL, wordmarkSpacing), word_("Velmora") {
    set_valign(Gtk::Align::CENTER);
    add_css_class("velmora-wordmark");

    ring_.set_content_width(static_cast<int>(ringSize));
    ring_.set_content_height(static_cast<int>(ringSize));
    ring_.set_valign(Gtk::Align::CENTER);
    ring_.add_css_class(DesignTokens::colorClass(Palette::ink));
    ring_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        // The CSS colour, so that the ring follows the appearance like the word.
        const Gdk::RGBA color = ring_.get_style_context()->get_color();
        // 6.5 - 0.625 = 5.875, and half the stroke beyond that reaches exactly 6.5.
        const double radius = ringSize / 2 - ringStroke / 2;  // the stroke stays inside the 13 px frame
        cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
        cr->set_line_width(ringStroke);
        // Dividing by 2.0 keeps the half pixel: 13 gives 6.5, where integer division would give 6
        // and shift the ring.
        cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * std::numbers::pi);
        cr->stroke();
    });
    // Decoration only: the word says it all.
    Glib::Value<bool> hidden;
    hidden.init(Glib::Value<bool>::value_type());
    hidden.set(true);
    ring_.update_state(Gtk::Accessible::State::HIDDEN, hidden);

    word_.add_css_class(DesignTokens::subheadlineClass);
    word_.add_css_class(DesignTokens::semiboldClass);
    word_.add_css_class(DesignTokens::colorClass(Palette::ink));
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
    return "velmora-color-" + token.kebabName();
}

std::string DesignTokens::backgroundClass(PaletteColor token) {
    return "velmora-background-" + token.kebabName();
}

std::string DesignTokens::textClass(TextStyle style) {
    switch (style) {
        case TextStyle::title3:
            return "velmora-title3";
        case TextStyle::headline:
            return "velmora-headline";
        case TextStyle::body:
            return "velmora-body";
        case TextStyle::subheadline:
            return subheadlineClass;
        case TextStyle::footnote:
            return "velmora-footnote";
        case TextStyle::caption:
            return "velmora-caption";
    }
    // Reached only by a value outside the enumerators above, which then reads as body text.
    return "velmora-body";
}

void DesignTokens::style(Gtk::Widget& widget, TextStyle style, PaletteColor color) {
    widget.add_css_class(textClass(style));
    widget.add_css_class(colorClass(color));
}

const char* DesignTokens::paletteResource(Appearance appearance) {
    return appearance == Appearance::dark ? "/org/velmora/Velmora/style/palette-dark.css"
                                          : "/org/velmora/Velmora/style/palette-light.css";
}

// Returns the pointer by reference so that install() can fill it in.
DesignTokens*& DesignTokens::installed() {
    static DesignTokens* tokens = nullptr;  // once made, lives as long as the process
    return tokens;
}

DesignTokens& DesignTokens::install(AppearanceChoice choice) {
    DesignTokens*& tokens = installed();
    if (tokens == nullptr) tokens = new DesignTokens(choice);
    if (choice == AppearanceChoice::alwaysLight && tokens->monitor_) {
        // Read before the reset, because appearance() answers light once the monitor is gone. The
        // choice otherwise counts only at creation: a later followDesktop call never makes a
        // monitor.
        const bool wasDark = tokens->appearance() == Appearance::dark;
        tokens->monitor_.reset();
        if (wasDark) tokens->showPalette(Appearance::light);
    }
    return *tokens;
}

DesignTokens::DesignTokens(AppearanceChoice choice)
    : rules_(Gtk::CssProvider::create()), palette_(Gtk::CssProvider::create()) {
    velmora_style_register_resource();
    if (choice == AppearanceChoice::followDesktop) {
        // Made before the palette is loaded, since appearance() asks it. Its constructor already
        // settles a value from GTK's settings; the portal's answer comes later from the main loop,
        // by which time changed() is connected.
        monitor_ = std::make_unique<AppearanceMonitor>();
    }
    rules_->load_from_resource(styleSheetResource);
    palette_->load_from_resource(paletteResource(appearance()));
    // The palette's named colours reach the rules across providers, so that
    // switching the palette recolours every rule at once.
    if (auto display = Gdk::Display::get_default()) {
        Gtk::StyleContext::add_provider_for_display(display, palette_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        Gtk::StyleContext::add_provider_for_display(display, rules_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    if (monitor_) {
        monitor_->changed().connect([this](Appearance appearance) { showPalette(appearance); });
    }
}

void DesignTokens::withdraw() {
    DesignTokens* tokens = installed();
    if (tokens == nullptr) return;
    // Ends the monitor's hold on GTK's dark setting as well. The instance itself stays, so a later
    // install() returns it without putting the providers back.
    tokens->monitor_.reset();
    if (auto display = Gdk::Display::get_default()) {
        Gtk::StyleContext::remove_provider_for_display(display, tokens->rules_);
        Gtk::StyleContext::remove_provider_for_display(display, tokens->palette_);
    }
}

void DesignTokens::showPalette(Appearance appearance) {
    // Loading replaces the provider's previous contents. The signal follows it, so that handlers
    // which redraw find the new colours in place.
    palette_->load_from_resource(paletteResource(appearance));
    appearanceChanged_.emit(appearance);
}

}  // namespace velmora
