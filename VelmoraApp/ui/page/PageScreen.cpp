/*
 * Runs one web tab as a loop around state_. Reports from the web view, the top bar, the sheets and
 * the shell's update() change state_ and then call changed(), which brings the widgets, the sheets
 * and the shell's reports into line with it. The web view itself gets its new fields later, from a
 * posted task. Code that changes state_ without calling changed() leaves the screen stale.
 * Callbacks given to sheets, overlays and posted tasks can outlive the screen, so a watch on
 * lifetime_ is tested before they touch it.
 */
#include "VelmoraApp/ui/page/PageScreen.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <string>
#include <utility>

#include <gtkmm/spinner.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/ui/page/OwnerPageUnavailable.h"
#include "VelmoraApp/ui/common/WindowRetirement.h"

namespace velmora {

namespace {

constexpr const char* pageClass = "velmora-page-web";

}  // namespace

// state_ learns only here whether onOpen is set; update() does not tell it again.
PageScreen::PageScreen(Fields fields, Parts parts)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      fields_(std::move(fields)),
      parts_(std::move(parts)),
      state_(fields_.root, fields_.document, fields_.policy, static_cast<bool>(fields_.onOpen),
             fields_.requestedPage, fields_.commands),
      topBar_([this] {
          state_.goBack();
          changed();
      },
              [this](PageMenuItem::Kind item) { choose(item); }) {
    DesignTokens::install();
    set_name(fields_.root == TabPage::home ? "velmora-home-page" : "velmora-agent-page");
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    set_hexpand(true);
    set_vexpand(true);
    // Made before the web view, whose fields copy feedback_.onDownload; any later and the view
    // would be created without a download handler.
    if (parts_.feedback) feedback_ = parts_.feedback();

    append(topBar_);

    webView_ = std::make_unique<OwnerWebView>(webViewFields(), parts_.webViewOptions);
    webView_->add_css_class(pageClass);
    stack_.set_child(*webView_);
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);

    progress_.set_name("velmora-page-progress");
    progress_.set_valign(Gtk::Align::START);
    progress_.set_hexpand(true);
    setAccessibleLabel(progress_, "Loading");
    stack_.add_overlay(progress_);
    append(stack_);

    if (feedback_.noticeBar) append(*feedback_.noticeBar);

    changed();
}

PageScreen::~PageScreen() {
    retire(sharingSheet_);
    retire(addToDockSheet_);
    // The web view goes first: it reports nothing once it is being taken apart.
    stack_.unset_child();
    webView_.reset();
}

// A full snapshot for the web view, used for its creation and for every later update. Back and
// reload travel as generation numbers read from state_, not as calls.
OwnerWebViewFields PageScreen::webViewFields() {
    OwnerWebViewFields made(state_.document(), state_.policy(), fields_.opener);
    made.loadGeneration = state_.loadGeneration();
    made.backGeneration = state_.backGeneration();
    made.reloadGeneration = state_.reloadGeneration();
    made.link = state_.link();
    made.onStateChange = [this](HomeLoadState state) {
        state_.setLoadState(state);
        if (auto heard = feedback_.onLoadStateChange) heard(state);
        changed();
    };
    made.onCanGoBackChange = [this](bool canGoBack) {
        state_.setCanGoBack(canGoBack);
        changed();
    };
    made.onSessionEnd = [this](WebSessionEnd end) {
        // fields_ is read when the session ends, so a callback replaced by update() counts at
        // once. The local copy stays valid even if the call itself leads to another update().
        if (auto ended = fields_.onSessionEnd) ended(end);
    };
    made.onDownload = feedback_.onDownload;
    made.onPageChange = [this](const std::optional<Url>& page) {
        state_.setShownPage(page);
        changed();
    };
    made.onLocationChange = [](const std::optional<Url>&) {};
    made.ownsCookieStore = false;
    made.websiteDataStore = nullptr;  // the default store, shared by the Home and Agent tabs
    made.scope = state_.scope();
    made.onLeave = fields_.onOpen;
    made.homeGeneration = fields_.homeAgain;
    made.onChrome = [this](const WebPageChrome& chrome) {
        state_.setChrome(chrome);
        changed();
    };
    made.userAgentName = OwnerWebViewFields::makeUserAgentName();
    made.onAgentFound = fields_.onAgentFound;
    return made;
}

void PageScreen::update(const Fields& fields) {
    fields_ = fields;
    state_.setDocument(fields.document);
    state_.setPolicy(fields.policy);
    state_.setRequestedPage(fields.requestedPage);
    state_.setCommands(fields.commands);
    changed();
}

void PageScreen::retry() {
    state_.retry();
    changed();
}

void PageScreen::choose(PageMenuItem::Kind item) {
    switch (item) {
        case PageMenuItem::Kind::sharing:
            state_.chooseSharing();
            break;
        case PageMenuItem::Kind::addToDock:
            state_.chooseAddToDock();
            break;
        case PageMenuItem::Kind::openInBrowser:
            if (auto open = fields_.openURL) open(state_.browserAddress());
            break;
    }
    changed();
}

void PageScreen::changed() {
    // The web view reports while it is being made; the constructor then
    // catches up.
    if (!webView_) return;
    const bool loaded = state_.loadState() == HomeLoadState::loaded;
    // The page keeps loading behind the overlay, out of reach until shown.
    if (loaded) {
        webView_->remove_css_class(hiddenPageClass);
    } else {
        webView_->add_css_class(hiddenPageClass);
    }
    setOutOfReach(*webView_, !loaded);

    showOverlay();
    const auto progress = state_.progress();
    progress_.set_visible(progress.has_value());
    if (progress) progress_.set_fraction(*progress);
    topBar_.setContent(state_.topBar());
    showSheets();

    // The shell's callbacks run after the widgets are up to date, because they may call update()
    // and so enter changed() again.
    if (const auto commandState = state_.commandStateToReport()) {
        if (auto report = fields_.onCommandStateChange) report(*commandState);
    }
    if (const auto waiting = state_.waitingToReport()) {
        if (auto report = fields_.onWaitingChange) report(*waiting);
    }
    scheduleWebViewUpdate();
}

void PageScreen::showOverlay() {
    const PageOverlay overlay = state_.overlay();
    // changed() comes here after every report, so an equal overlay is left alone: the spinner
    // keeps turning and the buttons are not rebuilt. shownOverlay_ starts empty, so the first call
    // gets past this test.
    if (shownOverlay_ == overlay) return;
    shownOverlay_ = overlay;
    if (overlayWidget_) {
        stack_.remove_overlay(*overlayWidget_);
        overlayWidget_.reset();
    }
    switch (overlay.kind) {
        case PageOverlay::Kind::none:
            break;
        case PageOverlay::Kind::indicator: {
            auto spinner = std::make_unique<Gtk::Spinner>();
            spinner->set_name(overlay.identifier);
            spinner->set_size_request(24, 24);
            spinner->set_halign(Gtk::Align::CENTER);
            spinner->set_valign(Gtk::Align::CENTER);
            setAccessibleLabel(*spinner, overlay.accessibilityLabel);
            spinner->start();
            overlayWidget_ = std::move(spinner);
            break;
        }
        case PageOverlay::Kind::unavailable: {
            const auto& unavailable = *overlay.unavailable;
            overlayWidget_ = std::make_unique<OwnerPageUnavailable>(
                unavailable.reason, unavailable.name, unavailable.failureDetail, unavailable.address,
                unavailable.identifier,
                [this, watch = lifetime_.watch()] {
                    // retry() can lead back to showOverlay(), which may delete the view whose
                    // button was clicked; the view calls a copy of this function for that reason.
                    if (watch.alive()) retry();
                },
                [this, watch = lifetime_.watch()](const Url& url) {
                    if (!watch.alive()) return;
                    if (auto open = fields_.openURL) open(url);
                });
            break;
        }
    }
    if (overlayWidget_) {
        // Over the page, below the progress bar.
        stack_.remove_overlay(progress_);
        stack_.add_overlay(*overlayWidget_);
        stack_.add_overlay(progress_);
    }
}

// Brings the sheets into line with state_: a sheet whose request is gone or replaced is retired
// first, then a wanted one is made. If the sharing id changes from "a" to "b", the old sheet goes
// and the new one comes within the same call.
void PageScreen::showSheets() {
    const auto& sharing = state_.sharing();
    if (sharingSheet_ && (!sharing || sharing->id != sheetRequestId_)) {
        retire(sharingSheet_);
        sheetRequestId_.reset();
    }
    // sheetRequestId_ is set before the sheet is made and stays set if the factory returns null.
    // The same request is therefore not tried again on each changed(), nor twice when making the
    // sheet leads back here.
    if (sharing && !sharingSheet_ && parts_.sharingSheet && sheetRequestId_ != sharing->id) {
        const std::string id = sharing->id;
        sheetRequestId_ = id;
        auto watch = lifetime_.watch();
        SharingSheetRequest request{
            sharing->link,
            state_.policy(),
            fields_.opener,
            nullptr,
            [this, watch](WebSessionEnd end) {
                if (!watch.alive()) return;
                // The sheet closes before the end is reported.
                state_.sharingSessionEnded();
                // Retires the very sheet that is calling; its window is deleted only once the
                // current event is over, so this callback can finish.
                changed();
                if (auto ended = fields_.onSessionEnd) ended(end);
            },
            [this, watch, id](const SharingPanelExit& exit) {
                if (!watch.alive()) return;
                state_.sharingExited(id, exit);
                changed();
            },
        };
        sharingSheet_ = presentSheet(parts_.sharingSheet(std::move(request)), [this, id] {
            // The request may have moved on since this window opened; a close dismisses it only
            // while the id is still the same.
            if (state_.sharing() && state_.sharing()->id == id) {
                state_.dismissSharing();
                changed();
            }
        });
    }

    const auto& explaining = state_.explaining();
    if (addToDockSheet_ && explaining != sheetPage_) {
        retire(addToDockSheet_);
        sheetPage_.reset();
    }
    if (explaining && !addToDockSheet_ && parts_.addToDockSheet) {
        sheetPage_ = explaining;
        auto watch = lifetime_.watch();
        const auto dismiss = [this, watch] {
            if (!watch.alive()) return;
            state_.dismissExplaining();
            changed();
        };
        // Continue keeps its own copy of the page, because the explanation is dismissed in state_
        // before the address is used.
        AddToDockSheetRequest request{
            *explaining,
            [this, watch, page = *explaining] {
                if (!watch.alive()) return;
                state_.dismissExplaining();
                changed();
                if (auto open = parts_.openInDockBrowser ? parts_.openInDockBrowser : fields_.openURL) open(page.url);
            },
            dismiss,
        };
        addToDockSheet_ = presentSheet(parts_.addToDockSheet(std::move(request)), dismiss);
    }
}

std::unique_ptr<Gtk::Window> PageScreen::presentSheet(std::unique_ptr<Gtk::Widget> content,
                                                      std::function<void()> dismissed) {
    if (!content) return nullptr;
    std::unique_ptr<Gtk::Window> window;
    if (auto* given = dynamic_cast<Gtk::Window*>(content.get())) {
        content.release();
        window.reset(given);
    } else {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(480, 560);
        window->set_child(*Gtk::manage(content.release()));
    }
    // get_root() is null until the screen is placed in a window, as when the constructor calls
    // changed(); the sheet then has no parent window.
    if (auto* parent = dynamic_cast<Gtk::Window*>(get_root())) window->set_transient_for(*parent);
    window->set_modal(true);
    // The final false connects this ahead of the default handler, so returning true stops GTK from
    // closing the window itself. The sheet goes when dismissed() has changed state_ and
    // showSheets() retires it.
    window->signal_close_request().connect(
        [dismissed = std::move(dismissed), watch = lifetime_.watch()] {
            if (watch.alive()) dismissed();
            return true;  // the screen takes the sheet away
        },
        false);
    window->present();
    return window;
}

// Ownership is moved out because showSheets() makes the next sheet only when this pointer is
// empty.
void PageScreen::retire(std::unique_ptr<Gtk::Window>& sheet) { retireWindow(std::move(sheet)); }

void PageScreen::scheduleWebViewUpdate() {
    // Changes that come close together share one task: three reports before it runs give one
    // update, built from the latest state.
    if (updatePending_) return;
    updatePending_ = true;
    // Never from inside the web view's own report: it replaces the very
    // callbacks that are running.
    postToMainLoop([this, watch = lifetime_.watch()] {
        if (!watch.alive()) return;
        // Cleared before the update, so that a report made during it can schedule another; cleared
        // afterwards, that change would wait for the next one.
        updatePending_ = false;
        webView_->update(webViewFields());
    });
}

}  // namespace velmora
