/*
 * Shows one settings page in a web view and covers it until the page has loaded. The web view's
 * reports pass through loadStateChanged() into state_, and showState() turns that state into which
 * layer is seen: the page, the spinner or one of two forms. In the other direction, retry() and
 * setReloadRequest() change state_ first and then hand the web view a fresh set of fields built
 * from it. Callbacks to the owner are copied before they run, so that they survive a call that
 * takes this view down.
 */
#include "VelmoraApp/ui/page/ComputerPageView.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <string>

#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "VelmoraApp/models/SettingsContent.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

// Shared by the bar and the divider below it, so a style rule for this class reaches both.
constexpr const char* barClass = "velmora-computer-page-bar";
constexpr const char* barButtonClass = "velmora-computer-page-bar-button";
// The title keeps clear of the back button on both sides.
constexpr int titleInset = 110;

}  // namespace

ComputerPageView::ComputerPageView(ComputerPage page, HomeDocument document, WebNavigationPolicy policy,
                                   WebSessionOpener opener, std::function<void(WebSessionEnd)> onSessionEnd,
                                   int reloadRequest, std::function<void(bool)> onCanReloadChange,
                                   std::function<void(const Url&)> onLeave, std::function<void()> dismiss,
                                   OwnerWebViewOptions options)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      page_(page),
      document_(std::move(document)),
      policy_(std::move(policy)),
      opener_(std::move(opener)),
      onSessionEnd_(std::move(onSessionEnd)),
      onCanReloadChange_(std::move(onCanReloadChange)),
      onLeave_(std::move(onLeave)),
      dismiss_(std::move(dismiss)),
      state_(reloadRequest),
      barRow_(Gtk::Orientation::HORIZONTAL, 0),
      backContent_(Gtk::Orientation::HORIZONTAL, 4),
      divider_(Gtk::Orientation::HORIZONTAL) {
    DesignTokens::install();
    set_name(identifier);
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    set_hexpand(true);
    set_vexpand(true);

    const std::string title = SettingsContent::pageTitle(page_);
    buildTopBar(title);

    // Taken before options is moved into the web view below; afterwards its content can no longer
    // be relied on. Without an opener given, addresses go to the desktop's default application.
    OwnerPageUnavailable::OpenURL openURL = options.openInBrowser;
    if (!openURL) openURL = [](const Url& url) { GioDesktopLauncher::shared().openWithDefault(url); };

    // The fields carry callbacks that point to this view and may run before webView_ is set.
    // state_ already exists by then, so an early report is kept.
    webView_ = std::make_unique<OwnerWebView>(webViewFields(), std::move(options));
    webView_->set_name(webViewIdentifier);
    content_.set_child(*webView_);
    content_.set_hexpand(true);
    content_.set_vexpand(true);
    content_.add_css_class(DesignTokens::backgroundClass(Palette::canvas));

    spinner_.set_name(progressIdentifier);
    spinner_.set_size_request(24, 24);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(spinner_, "Opening " + title);
    content_.add_overlay(spinner_);

    // Both forms are made once and shown by state, so that "Try Again" never
    // destroys the button that is calling.
    const auto retry = [this] { this->retry(); };
    failed_ = std::make_unique<OwnerPageUnavailable>(OwnerPageUnavailable::Reason::failed, title, failureDetail,
                                                     document_.url(), identifier, retry, openURL);
    // Differs from the first form only in its reason; showState() shows at most one of them.
    notOffered_ = std::make_unique<OwnerPageUnavailable>(OwnerPageUnavailable::Reason::notOffered, title,
                                                         failureDetail, document_.url(), identifier, retry, openURL);
    content_.add_overlay(*failed_);
    content_.add_overlay(*notOffered_);
    append(content_);

    // Applies whatever state_ holds by now, including a report that came while the parts were
    // still being made and showState() returned early.
    showState();
    // The owner hears the starting value without waiting for a change; later reports come from
    // loadStateChanged().
    if (auto report = onCanReloadChange_) report(state_.canReload());
}

// Members are destroyed in reverse order of declaration, so the forms and the web view go before
// state_ and the callbacks that their lambdas reach through this. Keep them declared after those
// members.
ComputerPageView::~ComputerPageView() = default;

void ComputerPageView::buildTopBar(const std::string& title) {
    bar_.add_css_class(barClass);
    bar_.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    bar_.set_size_request(-1, 36);

    title_.set_use_markup(false);
    title_.set_use_underline(false);
    title_.set_text(title);
    title_.set_name(titleIdentifier);
    title_.set_single_line_mode(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    // The title is centered on the whole bar, with the back button laid over it, so both sides
    // need the same margin. In a bar 400 pixels wide the title gets at most 400 - 2 * 110 = 180
    // before it is cut at the end.
    title_.set_margin_start(titleInset);
    title_.set_margin_end(titleInset);
    title_.set_hexpand(true);
    title_.set_halign(Gtk::Align::CENTER);
    title_.set_valign(Gtk::Align::CENTER);
    title_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(title_, TextStyle::body, monospaced);
    bar_.set_child(title_);

    backIcon_.set_from_icon_name("go-previous-symbolic");
    setAccessibilityHidden(backIcon_, true);
    backLabel_.set_use_markup(false);
    backLabel_.set_text("Settings");
    setTextStyle(backLabel_, TextStyle::body);
    backContent_.append(backIcon_);
    backContent_.append(backLabel_);
    back_.set_child(backContent_);
    back_.set_name(backIdentifier);
    back_.add_css_class(barButtonClass);
    back_.set_valign(Gtk::Align::CENTER);
    // The button's child is a box with a hidden icon and a label, so the spoken name is given
    // explicitly.
    setAccessibleLabel(back_, "Settings");
    back_.signal_clicked().connect([this] { goBack(); });
    barRow_.append(back_);
    barRow_.set_halign(Gtk::Align::START);
    barRow_.set_valign(Gtk::Align::CENTER);
    bar_.add_overlay(barRow_);

    divider_.add_css_class(barClass);
    append(bar_);
    append(divider_);
}

// Used for the first load and for each update. The document, policy and callbacks are the same
// each time; only the two generation numbers from state_ can differ. The lambdas hold this, which
// works because the view owns the web view.
OwnerWebViewFields ComputerPageView::webViewFields() {
    OwnerWebViewFields fields(document_, policy_, opener_);
    fields.loadGeneration = state_.loadGeneration();
    fields.reloadGeneration = state_.reloadGeneration();
    fields.onStateChange = [this](HomeLoadState state) { loadStateChanged(state); };
    fields.onSessionEnd = [this](WebSessionEnd end) {
        if (auto ended = onSessionEnd_) ended(end);
    };
    // Every showing opens a session of its own, sharing no cookies with the
    // tabs.
    fields.ownsCookieStore = true;
    fields.scope = PageScope::systemPages;
    // Only the address is passed on; the data store that comes with it is left aside, so the
    // page's own session does not travel with the link.
    fields.onLeave = [this](const Url& address, const std::shared_ptr<WebViewDataStore>&) {
        if (auto leave = onLeave_) leave(address);
    };
    return fields;
}

void ComputerPageView::setReloadRequest(int reloadRequest) {
    // state_ decides whether the new count calls for anything; if not, the web view is left alone.
    if (state_.setReloadRequest(reloadRequest)) webView_->update(webViewFields());
}

void ComputerPageView::retry() {
    // Must come before the update, because webViewFields() reads the generation numbers from
    // state_. The layers change once the web view's next report reaches loadStateChanged().
    state_.retry();
    webView_->update(webViewFields());
}

void ComputerPageView::goBack() {
    if (auto dismiss = dismiss_) dismiss();
}

void ComputerPageView::loadStateChanged(HomeLoadState state) {
    const bool reloadChanged = state_.setLoadState(state);
    // The layers are brought up to date before the owner is told, so a callback that looks at the
    // view finds it in its new state. The owner hears only actual changes of canReload().
    showState();
    if (reloadChanged) {
        if (auto report = onCanReloadChange_) report(state_.canReload());
    }
}

void ComputerPageView::showState() {
    // The web view may report while it is being made.
    if (!webView_ || !failed_ || !notOffered_) return;
    const HomeLoadState state = state_.loadState();
    const bool loaded = state == HomeLoadState::loaded;
    // Opacity instead of visibility keeps the web view in the layout at its full size while it
    // loads behind the cover.
    webView_->set_opacity(loaded ? 1.0 : 0.0);
    // A fully transparent widget would still take clicks and focus, so it is also put out of reach
    // until the page shows.
    setOutOfReach(*webView_, !loaded);
    spinner_.set_visible(state == HomeLoadState::loading);
    spinner_.set_spinning(state == HomeLoadState::loading);
    // In the failed state, for example, the web view is transparent, the spinner is hidden and
    // stopped, and this form alone is visible.
    failed_->set_visible(state == HomeLoadState::failed);
    notOffered_->set_visible(state == HomeLoadState::notOffered);
}

}  // namespace velmora
