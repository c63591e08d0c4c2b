/*
 * Shows the link in an owner web view and lays a spinner and a failure box over it. What the web
 * view reports goes into state_ first: load states then decide through showState() what is
 * visible, and locations may yield an exit that is passed to the presenter. Retrying runs the
 * other way, from state_ to the web view, as a fresh set of fields with the current load
 * generation. The close button, Escape and the window's close request share closeSheet(), which
 * only reports.
 */
#include "VelmoraApp/ui/sheets/SharingSheet.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/shortcutcontroller.h>
#include <pangomm/attrlist.h>

namespace velmora {

// The policy is copied into policy_ and then moved into state_. Members are initialised in the
// order they are declared, so policy_ has to stay declared ahead of state_, or it would copy a
// moved-from value.
SharingSheet::SharingSheet(Url link, WebNavigationPolicy policy, WebSessionOpener opener,
                           std::shared_ptr<WebViewDataStore> websiteDataStore,
                           std::function<void(WebSessionEnd)> onSessionEnd, Exit onExit, OwnerWebViewOptions options)
    : link_(std::move(link)),
      policy_(policy),
      opener_(std::move(opener)),
      websiteDataStore_(std::move(websiteDataStore)),
      onSessionEnd_(std::move(onSessionEnd)),
      onExit_(std::move(onExit)),
      state_(std::move(policy)),
      failure_(Gtk::Orientation::VERTICAL, 12),
      failureActions_(Gtk::Orientation::HORIZONTAL, 12) {
    DesignTokens::install();
    set_title("Sharing");
    set_modal(true);
    set_default_size(540, 620);
    set_size_request(460, 460);
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    // The title and the window's close button, which ends the visit.
    header_.set_show_title_buttons(true);
    set_titlebar(header_);

    // The panel rides on the session of the page it was opened from: loaded
    // directly, on that page's store.
    webView_ = std::make_unique<OwnerWebView>(webViewFields(), std::move(options));
    webView_->set_name(webViewIdentifier);
    // The web view is the overlay's main child, and the spinner and failure box are stacked above
    // it. All three exist from the start; showState() only switches between them.
    stack_.set_child(*webView_);
    stack_.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);

    spinner_.set_name(progressIdentifier);
    spinner_.set_size_request(24, 24);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(spinner_, "Opening Sharing");
    stack_.add_overlay(spinner_);

    buildFailureView();
    stack_.add_overlay(failure_);
    set_child(stack_);

    // Escape ends the visit in every state, as closing the window does.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("close", [this] { closeSheet(); });
    // The name given here must be the prefix used by the shortcut below, which activates
    // "sharing-sheet.close".
    insert_action_group(actionGroup, actions);
    auto keys = Gtk::ShortcutController::create();
    keys->set_scope(Gtk::ShortcutScope::LOCAL);
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::NamedAction::create(std::string(actionGroup) + ".close")));
    add_controller(keys);
    // Connected ahead of GTK's default handler by the false at the end; returning true keeps that
    // handler from closing the window.
    signal_close_request().connect(
        [this] {
            closeSheet();
            return true;  // the presenter takes the sheet away
        },
        false);

    // Draws the first state. It also catches up with anything the web view reported while it was
    // being made: state_ took that report, but showState() had to skip it.
    showState();
}

SharingSheet::~SharingSheet() = default;

// Fills the failure box once. Its texts are fixed, and whether it is seen is decided in
// showState().
void SharingSheet::buildFailureView() {
    failure_.set_name(failureIdentifier);
    failure_.set_halign(Gtk::Align::CENTER);
    failure_.set_valign(Gtk::Align::CENTER);
    failure_.set_margin(24);

    failureSymbol_.set_from_icon_name("network-wireless-offline-symbolic");
    failureSymbol_.set_pixel_size(48);
    failureSymbol_.add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    failureSymbol_.set_margin_bottom(4);
    setAccessibilityHidden(failureSymbol_, true);
    failure_.append(failureSymbol_);

    failureHeading_.set_use_markup(false);
    failureHeading_.set_text("Sharing did not open.");
    failureHeading_.set_wrap(true);
    failureHeading_.set_justify(Gtk::Justification::CENTER);
    failureHeading_.add_css_class(DesignTokens::colorClass(Palette::ink));
    failureHeading_.add_css_class(DesignTokens::semiboldClass);
    Pango::AttrList size;
    // A factor on the label's own font size, so the heading follows the user's font: 10 points
    // become 14.
    auto scale = Pango::Attribute::create_attr_scale(1.4);
    size.insert(scale);
    failureHeading_.set_attributes(size);
    failure_.append(failureHeading_);

    failureDescription_.set_use_markup(false);
    failureDescription_.set_text("Your computer may be restarting or offline.");
    failureDescription_.set_wrap(true);
    failureDescription_.set_justify(Gtk::Justification::CENTER);
    failureDescription_.set_max_width_chars(40);
    failureDescription_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    failure_.append(failureDescription_);

    failureActions_.set_halign(Gtk::Align::CENTER);
    failureActions_.set_margin_top(8);
    auto retryButton = std::make_unique<PillButton>("Try Again", PillButtonStyle(false, Palette::ink));
    retryButton->set_name(retryIdentifier);
    retryButton->set_use_underline(false);
    retryButton->signal_clicked().connect([this] { retry(); });
    auto closeButton = std::make_unique<PillButton>("Close", PillButtonStyle(false, Palette::ink));
    closeButton->set_name(closeIdentifier);
    closeButton->set_use_underline(false);
    closeButton->signal_clicked().connect([this] { closeSheet(); });
    failureActions_.append(*retryButton);
    failureActions_.append(*closeButton);
    // These buttons are not managed: buttons_ owns them and the box only displays them. Moving the
    // pointers leaves the widgets where they are, so appending them first is fine. buttons_ is
    // declared last and so is destroyed first, before the box.
    buttons_.push_back(std::move(retryButton));
    buttons_.push_back(std::move(closeButton));
    failure_.append(failureActions_);
}

// Builds the complete set of fields from the members, for the first load and again for each retry.
// Of the values taken from members, only the load generation comes from state that changes. The
// callbacks capture this, so the web view must not outlive the sheet, which owns it.
OwnerWebViewFields SharingSheet::webViewFields() {
    OwnerWebViewFields fields(HomeDocument::page(link_), policy_, opener_);
    fields.loadGeneration = state_.loadGeneration();
    fields.onStateChange = [this](HomeLoadState state) { loadStateChanged(state); };
    fields.onSessionEnd = [this](WebSessionEnd end) {
        // A copy: the presenter may take the sheet away while it hears of it.
        if (auto ended = onSessionEnd_) ended(end);
    };
    fields.onLocationChange = [this](const std::optional<Url>& location) { locationChanged(location); };
    fields.ownsCookieStore = false;
    fields.websiteDataStore = websiteDataStore_;
    fields.scope = PageScope::anyPage;
    return fields;
}

void SharingSheet::retry() {
    // Has to come before the update: webViewFields() reads the load generation from state_, and in
    // the other order the web view would get the one from before the retry. Nothing is redrawn
    // here; the view changes with the next load state reported.
    state_.retry();
    webView_->update(webViewFields());
}

// Leaves the window open and keeps no record of the call, so pressing Escape twice before the
// presenter acts reports `closed` twice. The callback is copied first so that it stays alive
// through its own call.
void SharingSheet::closeSheet() {
    if (auto exit = onExit_) exit(SharingPanelExit::closed());
}

// state_ must take the new value first, because showState() reads it from there.
void SharingSheet::loadStateChanged(HomeLoadState state) {
    state_.setLoadState(state);
    showState();
}

void SharingSheet::locationChanged(const std::optional<Url>& location) {
    // The visit takes every location first, so that it arrives even when
    // nobody hears of the exit.
    const auto exit = state_.locationChanged(location);
    // Most of what decides the visit lies in state_: no value means that this location does not
    // end it, and nothing is reported.
    if (!exit) return;
    if (auto report = onExit_) report(*exit);
}

// Derives everything visible from the one load state. Loading gives the spinner over an invisible
// web view, loaded gives the web view alone, and failed and notOffered both give the failure box.
void SharingSheet::showState() {
    // The web view may report while it is being made.
    if (!webView_) return;
    const HomeLoadState state = state_.loadState();
    const bool loaded = state == HomeLoadState::loaded;
    // Opacity instead of set_visible() keeps the web view mapped and at its size while it loads. A
    // transparent widget can still take input, so it is also put out of reach until it has loaded.
    webView_->set_opacity(loaded ? 1.0 : 0.0);
    setOutOfReach(*webView_, !loaded);
    spinner_.set_visible(state == HomeLoadState::loading);
    spinner_.set_spinning(state == HomeLoadState::loading);
    failure_.set_visible(state == HomeLoadState::failed || state == HomeLoadState::notOffered);
}

}  // namespace velmora
