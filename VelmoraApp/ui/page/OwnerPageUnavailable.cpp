/*
 * Builds a centred column in place of a page that did not open. OwnerPageUnavailableContent::make
 * turns the reason and the caller's strings into texts, widget names and a list of actions; the
 * constructor lays these out once, and nothing updates them afterwards. The buttons call the
 * retry_ and openURL_ functions held here, so the caller decides what happens, and it may delete
 * this view during the call.
 */
#include "VelmoraApp/ui/page/OwnerPageUnavailable.h"

#include <pangomm/attrlist.h>

#include "VelmoraApp/ui/common/Accessibility.h"

namespace velmora {

OwnerPageUnavailable::OwnerPageUnavailable(Reason reason, const std::string& name, const std::string& failureDetail,
                                           Url address, const std::string& identifier, std::function<void()> retry,
                                           OpenURL openURL)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12),
      address_(std::move(address)),
      retry_(std::move(retry)),
      openURL_(std::move(openURL)),
      actions_(Gtk::Orientation::HORIZONTAL, 12) {
    const auto content = OwnerPageUnavailableContent::make(reason, name, failureDetail, identifier);
    set_name(content.containerIdentifier);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_margin(24);

    symbol_.set_from_icon_name(content.iconName);
    symbol_.set_pixel_size(48);
    symbol_.add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    // Adds to the box's spacing of 12, so the gap below the symbol is 16.
    symbol_.set_margin_bottom(4);
    // The heading says what the symbol shows.
    setAccessibilityHidden(symbol_, true);
    append(symbol_);

    // Everything shown comes from the caller or the computer: plain text only.
    heading_.set_use_markup(false);
    heading_.set_text(content.heading);
    heading_.set_name(content.headingIdentifier);
    heading_.set_wrap(true);
    heading_.set_justify(Gtk::Justification::CENTER);
    heading_.set_max_width_chars(40);
    heading_.add_css_class(DesignTokens::colorClass(Palette::ink));
    heading_.add_css_class(DesignTokens::semiboldClass);
    auto headingSize = Pango::AttrList();
    // The scale is relative to the label's own font size: a 10 point font is drawn at 14.
    auto scale = Pango::Attribute::create_attr_scale(1.4);
    headingSize.insert(scale);
    heading_.set_attributes(headingSize);
    append(heading_);

    description_.set_use_markup(false);
    description_.set_text(content.description);
    description_.set_name(content.descriptionIdentifier);
    description_.set_wrap(true);
    description_.set_justify(Gtk::Justification::CENTER);
    description_.set_max_width_chars(48);
    description_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    // A hidden child takes no spacing either, so an empty description leaves no double gap above
    // the buttons.
    description_.set_visible(!content.description.empty());
    append(description_);

    actions_.set_halign(Gtk::Align::CENTER);
    actions_.set_margin_top(8);
    for (const auto& action : content.actions) {
        auto button = std::make_unique<PillButton>(action.title, PillButtonStyle(action.prominent, Palette::ink));
        button->set_name(action.identifier);
        // An underscore in a title is then shown as it is instead of marking a keyboard mnemonic.
        button->set_use_underline(false);
        switch (action.kind) {
            case OwnerPageUnavailableAction::Kind::openAddress:
                button->signal_clicked().connect([this] {
                    // Copies: the action may replace this view.
                    if (auto open = openURL_) {
                        open(Url(address_));
                    }
                });
                break;
            case OwnerPageUnavailableAction::Kind::retry:
                button->signal_clicked().connect([this] {
                    // A copy: the caller may replace this view while retrying.
                    if (auto retry = retry_) {
                        retry();
                    }
                });
                break;
        }
        actions_.append(*button);
        // The vector owns the buttons and the box only shows them. The append has to come first,
        // because the move empties the local pointer.
        buttons_.push_back(std::move(button));
    }
    append(actions_);
}

}  // namespace velmora
