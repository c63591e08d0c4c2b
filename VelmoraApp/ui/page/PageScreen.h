#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include "VelmoraApp/webview/core/DownloadEvent.h"
#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraApp/models/PageRequests.h"
#include "VelmoraApp/models/PageScreenState.h"
#include "VelmoraApp/ui/page/PageFields.h"
#include "VelmoraApp/ui/page/PageTopBar.h"
#include "VelmoraApp/models/TabPage.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraApp/webview/core/WebViewLink.h"
#include "VelmoraDomain/web/HomeScreenPage.h"
#include "VelmoraDomain/send/SharingPanelVisit.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The page of one root web tab: the computer's page in an owner web view,
// the busy indicator or the page-unavailable view over it until it shows,
// a progress bar while a shown page loads again, the top bar with Back and
// the More menu, the download notice along the bottom and the sharing and
// install-as-web-application sheets. Turns the shell's Back and Reload requests into the
// web view's generations and reports whether they apply, and whether the
// page waits for the owner. Main thread only.
class PageScreen : public Gtk::Box {
public:
    using Fields = PageFields;

    // What the sharing sheet is made from; `onExit` and `onSessionEnd`
    // belong to this one showing.
    struct SharingSheetRequest {
        Url link;
        WebNavigationPolicy policy;
        WebSessionOpener opener;
        std::shared_ptr<WebViewDataStore> websiteDataStore;  // none: the default store
        std::function<void(WebSessionEnd)> onSessionEnd;
        std::function<void(const SharingPanelExit&)> onExit;
    };

    // What the install-as-web-application sheet is made from.
    struct AddToDockSheetRequest {
        HomeScreenPage page;
        // "Continue": the sheet closes and the page goes to the browser.
        std::function<void()> onContinue;
        // "Cancel": the sheet closes.
        std::function<void()> dismiss;
    };

    // The downloads' part of the screen: the notice along the bottom edge
    // and what hears of downloads and load states.
    struct Feedback {
        std::unique_ptr<Gtk::Widget> noticeBar;  // may be null
        std::function<void(DownloadEvent)> onDownload;  // empty: the page offers no downloads
        std::function<void(HomeLoadState)> onLoadStateChange;  // may be empty
    };

    // The parts that other units make, so that this screen needs none of
    // their files. A sheet that is a Gtk::Window is shown as it is; any
    // other widget is shown in a window of the screen's own. Either way it
    // is modal over the screen's window.
    struct Parts {
        OwnerWebViewOptions webViewOptions;
        std::function<Feedback()> feedback;
        std::function<std::unique_ptr<Gtk::Widget>(SharingSheetRequest)> sharingSheet;
        std::function<std::unique_ptr<Gtk::Widget>(AddToDockSheetRequest)> addToDockSheet;
        // Hands an address to the browser that installs web applications; empty: the
        // screen's openURL.
        std::function<void(const Url&)> openInDockBrowser;
    };

    PageScreen(Fields fields, Parts parts = {});
    ~PageScreen() override;
    PageScreen(const PageScreen&) = delete;
    PageScreen& operator=(const PageScreen&) = delete;

    // The tab's values changed: a new requested page, re-selection counter
    // or command counters act; callbacks are replaced.
    void update(const Fields& fields);

    const PageScreenState& state() const { return state_; }
    OwnerWebView& webView() { return *webView_; }
    PageTopBar& topBar() { return topBar_; }
    Gtk::ProgressBar& progressBar() { return progress_; }
    // The widget over the web view (indicator or unavailable view), if any.
    Gtk::Widget* overlayWidget() const { return overlayWidget_.get(); }
    // The sheets on show, if any.
    Gtk::Window* sharingSheet() const { return sharingSheet_.get(); }
    Gtk::Window* addToDockSheet() const { return addToDockSheet_.get(); }

    // The person's actions, as the widgets call them.
    void retry();
    void choose(PageMenuItem::Kind item);

    static constexpr const char* hiddenPageClass = "velmora-page-hidden";

private:
    OwnerWebViewFields webViewFields();
    // After every change of the state: widgets, reports, the web view.
    void changed();
    void showOverlay();
    void showSheets();
    std::unique_ptr<Gtk::Window> presentSheet(std::unique_ptr<Gtk::Widget> content, std::function<void()> dismissed);
    // Takes a sheet off the screen now and deletes it once the current event
    // is over: it may be the one calling.
    void retire(std::unique_ptr<Gtk::Window>& sheet);
    void scheduleWebViewUpdate();

    Fields fields_;
    Parts parts_;
    PageScreenState state_;
    Feedback feedback_;

    Gtk::Overlay stack_;
    Gtk::ProgressBar progress_;
    PageTopBar topBar_;
    std::unique_ptr<OwnerWebView> webView_;
    std::optional<PageOverlay> shownOverlay_;
    std::unique_ptr<Gtk::Widget> overlayWidget_;

    std::optional<std::string> sheetRequestId_;
    std::unique_ptr<Gtk::Window> sharingSheet_;
    std::optional<HomeScreenPage> sheetPage_;
    std::unique_ptr<Gtk::Window> addToDockSheet_;

    bool updatePending_ = false;
    LifetimeToken lifetime_;
};

}  // namespace velmora
