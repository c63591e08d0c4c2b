#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/models/SharingSheetState.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraDomain/send/SharingPanelVisit.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The computer's sharing panel for one page, in a modal window over the
// page's: an owner web view on the page's own data store, the busy
// indicator or the failure view over it until it shows. It watches where
// the panel goes and reports the end of the visit through `onExit`: the
// panel, once shown, moving on (`went`) or back to the owner's root page
// (`closed`), or the owner closing the window or pressing Escape
// (`closed`). It never closes itself: its presenter takes it away, from the
// main loop (never inside `onExit`), when it hears of the exit. It keeps
// judging locations until then, so `onExit` may come more than once.
// Main thread only.
class SharingSheet : public Gtk::Window {
public:
    using Exit = std::function<void(const SharingPanelExit&)>;

    static constexpr const char* progressIdentifier = "velmora-sharing-progress";
    static constexpr const char* failureIdentifier = "velmora-sharing-failure";
    static constexpr const char* retryIdentifier = "velmora-sharing-retry";
    static constexpr const char* closeIdentifier = "velmora-sharing-close";
    static constexpr const char* webViewIdentifier = "velmora-sharing-web-view";
    // Its action "close" ends the visit as Escape does.
    static constexpr const char* actionGroup = "sharing-sheet";

    // `websiteDataStore` is the store of the page the sheet is opened from;
    // none: the default store.
    SharingSheet(Url link, WebNavigationPolicy policy, WebSessionOpener opener,
                 std::shared_ptr<WebViewDataStore> websiteDataStore, std::function<void(WebSessionEnd)> onSessionEnd,
                 Exit onExit, OwnerWebViewOptions options = {});
    ~SharingSheet() override;
    SharingSheet(const SharingSheet&) = delete;
    SharingSheet& operator=(const SharingSheet&) = delete;

    const SharingSheetState& state() const { return state_; }
    OwnerWebView& webView() { return *webView_; }

    // The person's actions, as the widgets call them.
    void retry();
    void closeSheet();

private:
    OwnerWebViewFields webViewFields();
    void loadStateChanged(HomeLoadState state);
    void locationChanged(const std::optional<Url>& location);
    void showState();
    void buildFailureView();

    Url link_;
    WebNavigationPolicy policy_;
    WebSessionOpener opener_;
    std::shared_ptr<WebViewDataStore> websiteDataStore_;
    std::function<void(WebSessionEnd)> onSessionEnd_;
    Exit onExit_;
    SharingSheetState state_;

    Gtk::HeaderBar header_;
    Gtk::Overlay stack_;
    std::unique_ptr<OwnerWebView> webView_;
    Gtk::Spinner spinner_;
    Gtk::Box failure_;
    Gtk::Image failureSymbol_;
    Gtk::Label failureHeading_;
    Gtk::Label failureDescription_;
    Gtk::Box failureActions_;
    std::vector<std::unique_ptr<PillButton>> buttons_;
};

}  // namespace velmora
