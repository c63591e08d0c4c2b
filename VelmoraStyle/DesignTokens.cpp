#include "VelmoraStyle/DesignTokens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <gdkmm/display.h>
#include <gtkmm/stylecontext.h>

namespace velmora {

namespace {

// Subheadline sits a step below body text (11 against a 13 body), in em of
// the surrounding text, so that the desktop's font size and scaling apply.
constexpr const char* subheadlineSize = "0.85em";

constexpr const char* pillClass = "velmora-pill";
constexpr const char* pillFilledClass = "velmora-pill-filled";
constexpr const char* pillPlainClass = "velmora-pill-plain";
constexpr const char* tintClassPrefix = "velmora-tint-";

constexpr double ringSize = 13;
constexpr double ringStroke = 1.25;
constexpr int wordmarkSpacing = 8;

std::string hex(std::uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(value & 0xFFFFFF));
    return text;
}

std::string tintClass(PaletteColor tint) {
    return tintClassPrefix + tint.kebabName();
}

}  // namespace

// PaletteColor

Gdk::RGBA PaletteColor::rgba(Appearance appearance) const {
    const std::uint32_t v = value(appearance);
    Gdk::RGBA color;
    color.set_rgba(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1.0);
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
    if (x < left || y < top || x >= left + width || y >= top + height) {
        return false;
    }
    // A capsule: a rectangle with a half circle at each end of its long side.
    const double radius = std::min(width, height) / 2;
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
        const double radius = ringSize / 2 - ringStroke / 2;  // the stroke stays inside the 13 px frame
        cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
        cr->set_line_width(ringStroke);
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

std::string DesignTokens::styleSheet(Appearance appearance) {
    std::string css;
    for (const auto& token : Palette::all) {
        css += "@define-color " + token.cssColorName() + " " + hex(token.value(appearance)) + ";\n";
    }
    for (const auto& token : Palette::all) {
        const std::string color = "@" + token.cssColorName();
        css += "." + colorClass(token) + " { color: " + color + "; }\n";
        css += "." + backgroundClass(token) + " { background-color: " + color + "; background-image: none; }\n";
    }
    css += std::string(".") + subheadlineClass + " { font-size: " + subheadlineSize + "; }\n";
    css += std::string(".") + mediumClass + " { font-weight: 500; }\n";
    css += std::string(".") + semiboldClass + " { font-weight: 600; }\n";

    // The pill: its border is an inset shadow, so that it adds nothing to the
    // size; the theme's own looks for hover, pressed and disabled give way.
    const std::string pill = std::string("button.") + pillClass;
    css += pill +
           " {\n"
           "  min-height: 44px; min-width: 0; padding: 0 28px; margin: 0;\n"
           "  border: none; border-radius: 9999px;\n"
           "  background-image: none; text-shadow: none; -gtk-icon-shadow: none;\n"
           "  filter: none; opacity: 1; transition: none;\n"
           "  font-size: " +
           subheadlineSize +
           "; font-weight: 500;\n"
           "}\n";
    css += pill + " > label { color: inherit; opacity: 1; filter: none; }\n";
    const std::string canvas = "@" + Palette::canvas.cssColorName();
    const std::string softFill = "@" + Palette::softFill.cssColorName();
    for (const auto& tint : Palette::all) {
        const std::string tinted = "@" + tint.cssColorName();
        const std::string plainSelector = pill + "." + pillPlainClass + "." + tintClass(tint);
        const std::string filledSelector = pill + "." + pillFilledClass + "." + tintClass(tint);
        const std::string border = "box-shadow: inset 0 0 0 1px " + tinted + ";";
        css += plainSelector + " { color: " + tinted + "; background-color: " + canvas + "; " + border + " }\n";
        css += plainSelector + ":active { background-color: " + softFill + "; }\n";
        css += filledSelector + " { color: " + canvas + "; background-color: " + tinted + "; " + border + " }\n";
    }
    css += pill + "." + pillFilledClass + ":active { opacity: 0.8; }\n";
    return css;
}

DesignTokens& DesignTokens::install() {
    static DesignTokens* tokens = new DesignTokens();  // lives as long as the process
    return *tokens;
}

DesignTokens::DesignTokens() : provider_(Gtk::CssProvider::create()) {
    provider_->load_from_data(styleSheet(monitor_.appearance()));
    if (auto display = Gdk::Display::get_default()) {
        Gtk::StyleContext::add_provider_for_display(display, provider_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    monitor_.changed().connect([this](Appearance appearance) {
        provider_->load_from_data(styleSheet(appearance));
        appearanceChanged_.emit(appearance);
    });
}

}  // namespace velmora
