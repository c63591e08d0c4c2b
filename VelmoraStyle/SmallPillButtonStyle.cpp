#include "VelmoraStyle/SmallPillButtonStyle.h"

#include "VelmoraStyle/ScreenStyleSheet.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

std::string tokenColor(PaletteColor token) {
    return ScreenStyleSheet::color(token);
}

}  // namespace

std::string SmallPillButtonStyle::styleSheet() {
    const std::string button = std::string("button.") + buttonClass;
    const std::string capsule = button + " > ." + capsuleClass;
    // The frame is invisible: the theme's own button looks give way; its
    // focus ring stays for the keyboard.
    return button +
           " { min-width: 44px; min-height: 44px; padding: 0; margin: 0; border: none;"
           " background: none; box-shadow: none; text-shadow: none; transition: none; }\n" +
           capsule + " { padding: 4px 12px; border-radius: 9999px; color: " + tokenColor(Palette::ink) +
           "; background-color: " + tokenColor(Palette::canvas) + "; box-shadow: inset 0 0 0 1px " +
           tokenColor(Palette::ink) + "; }\n" + button + ":active > ." + capsuleClass +
           " { background-color: " + tokenColor(Palette::softFill) + "; }\n";
}

void SmallPillButtonStyle::apply(Gtk::Button& button, const Glib::ustring& title) const {
    ScreenStyleSheet::install(buttonClass, styleSheet());
    button.add_css_class(buttonClass);
    auto* capsule = Gtk::make_managed<Gtk::Label>();
    capsule->set_use_markup(false);
    capsule->set_use_underline(false);
    capsule->set_text(title);
    capsule->add_css_class(capsuleClass);
    capsule->set_halign(Gtk::Align::CENTER);
    capsule->set_valign(Gtk::Align::CENTER);
    setTextStyle(*capsule, TextStyle::caption, monospaced);
    button.set_child(*capsule);
    // Assistive technologies read the title, not an unnamed child.
    Glib::Value<Glib::ustring> label;
    label.init(Glib::Value<Glib::ustring>::value_type());
    label.set(title);
    button.update_property(Gtk::Accessible::Property::LABEL, label);
}

}  // namespace velmora
