/*
 * Gives a button a label of its own as child, so that the outer frame and the drawn capsule carry
 * separate CSS classes.
 */
#include "VelmoraStyle/SmallPillButtonStyle.h"

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

void SmallPillButtonStyle::apply(Gtk::Button& button, const Glib::ustring& title) const {
    DesignTokens::install();
    button.add_css_class(buttonClass);
    auto* capsule = Gtk::make_managed<Gtk::Label>();
    // With markup and underline both off, characters such as "&", "<" and "_" in a title show
    // literally.
    capsule->set_use_markup(false);
    capsule->set_use_underline(false);
    capsule->set_text(title);
    capsule->add_css_class(capsuleClass);
    // Centred, the label keeps its natural size instead of filling the button.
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
