/*
 * Builds one outbox row from GTK widgets and keeps it in step with a send item. The constructor
 * makes the widgets, the two actions and the context menu once; show() then fills them from item_
 * and isSending_, and update() replaces those two and runs show() again. The buttons, the menu
 * entries and the Delete key all go through the row's action group, so disabling an action there
 * closes all three ways in. The row never changes the item itself: its actions call the callbacks
 * it was given, and new state arrives through update().
 */
#include "VelmoraApp/ui/outbox/SendItemRow.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/shortcutcontroller.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

PaletteColor colorOf(SendItemRowContent::Tone tone) {
    switch (tone) {
        case SendItemRowContent::Tone::positive:
            return Palette::positive;
        case SendItemRowContent::Tone::negative:
            return Palette::negative;
        case SendItemRowContent::Tone::secondaryInk:
            return Palette::secondaryInk;
    }
    // Reached only by a value outside the three cases. Without a default label, a compiler can
    // warn when a new tone is left out of the switch.
    return Palette::secondaryInk;
}

// A borderless button whose title is underlined footnote ink text.
void styleTextButton(Gtk::Button& button, const char* title, const char* identifier) {
    button.set_name(identifier);
    button.add_css_class("flat");
    button.set_size_request(-1, 32);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->set_use_underline(false);
    label->add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(*label, TextStyle::footnote, underlined);
    button.set_child(*label);
    // The button holds a child widget instead of a label of its own, so its spoken name is set by
    // hand.
    setAccessibleLabel(button, title);
}

}  // namespace

SendItemRow::SendItemRow(SendItem item, bool isSending, std::string hostname, std::function<void()> retry,
                         std::function<void()> remove)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6),
      item_(std::move(item)),
      isSending_(isSending),
      hostname_(std::move(hostname)),
      retry_(std::move(retry)),
      remove_(std::move(remove)),
      actions_(Gio::SimpleActionGroup::create()),
      menu_(Gio::Menu::create()),
      top_(Gtk::Orientation::HORIZONTAL, 10),
      names_(Gtk::Orientation::VERTICAL, 3),
      buttons_(Gtk::Orientation::HORIZONTAL, 18) {
    set_name("velmora-send-item");
    set_margin_top(4);
    set_margin_bottom(4);
    set_hexpand(true);

    // Copies of the callbacks: either may replace this row.
    removeAction_ = actions_->add_action("remove", [this] {
        // The local copy keeps the running function and its captures alive even if the call
        // deletes this row and remove_ with it. An empty callback does nothing.
        if (auto remove = remove_) remove();
    });
    retryAction_ = actions_->add_action("retry", [this] {
        if (auto retry = retry_) retry();
    });
    // GTK looks up an action name from the widget that uses it towards its ancestors. The buttons
    // and the popover sit below this row and so find this group, and the same names in other rows
    // do not clash.
    insert_action_group(actionGroupName, actions_);

    top_.set_valign(Gtk::Align::BASELINE);
    icon_.set_pixel_size(16);
    icon_.set_size_request(20, -1);
    icon_.set_valign(Gtk::Align::BASELINE);
    icon_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    setAccessibilityHidden(icon_, true);

    // Names come from other apps: plain text only.
    filename_.set_use_markup(false);
    filename_.set_name("velmora-send-filename");
    filename_.set_xalign(0);
    filename_.set_wrap(true);
    // A long name without spaces may break inside a word. The two-line limit needs both wrapping
    // and ellipsizing, and the cut in the middle keeps the start of the name and its extension in
    // view.
    filename_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    filename_.set_lines(2);
    filename_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    filename_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(filename_, TextStyle::subheadline);
    size_.set_name("velmora-send-size");
    size_.set_xalign(0);
    size_.add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    setTextStyle(size_, TextStyle::caption);
    names_.set_valign(Gtk::Align::BASELINE);
    names_.set_hexpand(true);
    names_.append(filename_);
    names_.append(size_);

    // With the box spacing of 10 on either side, the names end at least 10 + 8 + 10 = 28 pixels
    // before a visible spinner.
    spacer_.set_size_request(8, -1);
    spinner_.set_name("velmora-send-progress");
    spinner_.set_valign(Gtk::Align::CENTER);

    top_.append(icon_);
    top_.append(names_);
    top_.append(spacer_);
    top_.append(spinner_);
    append(top_);

    status_.set_use_markup(false);
    status_.set_name("velmora-send-status");
    status_.set_xalign(0);
    status_.set_wrap(true);
    status_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    setTextStyle(status_, TextStyle::footnote);
    append(status_);

    styleTextButton(retryButton_, "Try again", "velmora-send-retry");
    styleTextButton(removeButton_, "Remove", "velmora-send-remove");
    // No click handlers are needed: GTK runs the named action, here "send-item.retry", and makes
    // the button insensitive while that action is disabled.
    retryButton_.set_action_name(std::string(actionGroupName) + ".retry");
    removeButton_.set_action_name(std::string(actionGroupName) + ".remove");
    buttons_.set_halign(Gtk::Align::START);
    buttons_.set_valign(Gtk::Align::CENTER);
    buttons_.append(retryButton_);
    buttons_.append(removeButton_);
    append(buttons_);

    // The context menu: what a trailing swipe offers elsewhere.
    popover_.set_menu_model(menu_);
    popover_.set_has_arrow(false);
    // The popover is attached to the row without being one of the box's packed children, so the
    // destructor has to detach it again. The point given in openMenu() is in this parent's
    // coordinates.
    popover_.set_parent(*this);
    auto click = Gtk::GestureClick::create();
    // Button 3 is the secondary mouse button.
    click->set_button(3);
    click->signal_pressed().connect([this](int, double x, double y) { openMenu(x, y); });
    add_controller(click);
    // Delete removes, as a full swipe does.
    auto shortcuts = Gtk::ShortcutController::create();
    // The controller keeps its default local scope, so the key works only while the focus is on
    // this row or inside it. It activates the action by name and has no effect while "remove" is
    // disabled.
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Delete),
                                                  Gtk::NamedAction::create(std::string(actionGroupName) + ".remove")));
    add_controller(shortcuts);

    // Last, because it writes to the actions, the menu and the labels prepared above.
    show();
}

SendItemRow::~SendItemRow() {
    // A popover attached with set_parent() must be detached before its parent goes away, or GTK
    // complains of a child left behind.
    popover_.unparent();
}

// The callbacks and the hostname stay those of construction, so the new item must be one that the
// callbacks still apply to.
void SendItemRow::update(SendItem item, bool isSending) {
    item_ = std::move(item);
    isSending_ = isSending;
    show();
}

SendItemRowContent::StatusLine SendItemRow::statusLine() const {
    return SendItemRowContent::statusLine(item_, isSending_, hostname_);
}

// For a draft named "notes.txt" this gives "notes.txt, " followed by the status text. It changes
// with the status, so whoever copied it must read it again after update().
std::string SendItemRow::accessibleName() const { return item_.draft.filename + ", " + statusLine().text; }

// Hides Gtk::Widget::show(): a plain show() in this class refreshes the contents and leaves the
// row's own visibility alone.
void SendItemRow::show() {
    icon_.set_from_icon_name(std::string(SendItemRowContent::iconName(item_.draft.kind)));
    filename_.set_text(item_.draft.filename);
    size_.set_text(SendItemRowContent::sizeText(item_.draft.sizeBytes));

    spinner_.set_visible(isSending_);
    spinner_.set_spinning(isSending_);

    const auto line = statusLine();
    status_.set_text(line.text);
    // CSS classes add up, so the color of the last state has to go first; a row turning from
    // negative to positive would otherwise carry both. The list must hold every color that
    // colorOf() can return.
    for (const auto& token : {Palette::secondaryInk, Palette::positive, Palette::negative}) {
        status_.remove_css_class(DesignTokens::colorClass(token));
    }
    status_.add_css_class(DesignTokens::colorClass(colorOf(line.tone)));

    const bool offers = SendItemRowContent::offersActions(item_, isSending_);
    // A status that could be retried still gets no retry while the row offers no actions at all.
    const bool retries = offers && canRetry();
    // Hiding the buttons alone would leave the Delete key working; disabling the action stops that
    // too.
    removeAction_->set_enabled(offers);
    retryAction_->set_enabled(retries);
    buttons_.set_visible(offers);
    retryButton_.set_visible(retries);

    // Rebuilt from nothing each time, so entries never double. It stays empty when nothing is
    // offered, which openMenu() relies on.
    menu_->remove_all();
    if (offers) {
        menu_->append("Remove", std::string(actionGroupName) + ".remove");
        if (retries) {
            menu_->append("Try Again", std::string(actionGroupName) + ".retry");
        }
    }
}

void SendItemRow::openMenu(double x, double y) {
    if (menu_->get_n_items() == 0) {
        return;
    }
    // The popover points at a one-pixel rectangle under the pointer; the casts drop fractions, so
    // a click at 12.7, 30.2 gives 12, 30.
    Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    popover_.set_pointing_to(at);
    popover_.popup();
}

}  // namespace velmora
