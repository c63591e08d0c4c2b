#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraApp/models/PageOverlay.h"
#include "VelmoraApp/models/PageRequests.h"
#include "VelmoraApp/webview/core/PageScope.h"
#include "VelmoraApp/models/PageTopBarContent.h"
#include "VelmoraApp/models/SharingRequest.h"
#include "VelmoraApp/models/TabPage.h"
#include "VelmoraApp/webview/core/WebPageChrome.h"
#include "VelmoraApp/webview/core/WebViewLink.h"
#include "VelmoraDomain/web/HomeScreenPage.h"
#include "VelmoraDomain/send/SharingPanelVisit.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The state of one tab's page screen, apart from its widgets: what its web
// view reported, the request counters it hands the view, the shell's
// requests it has acted on, and the sheets it shows. Everything the screen
// draws or reports is derived from here. Main thread only.
class PageScreenState {
public:
    // `leaves`: whether the screen hands pages out of its tab's scope to
    // the shell (it has an `onOpen`). `requestedPage` and `commands` are
    // the shell's values when the screen is first shown: only later
    // changes act.
    PageScreenState(TabPage root, HomeDocument document, WebNavigationPolicy policy, bool leaves,
                    std::optional<WebViewLink> requestedPage, PageRequests commands);

    // --- The shell's values.
    void setDocument(HomeDocument document) { document_ = std::move(document); }
    void setPolicy(WebNavigationPolicy policy) { policy_ = std::move(policy); }
    // A new value asks the web view to open its address (even the one shown).
    void setRequestedPage(const std::optional<WebViewLink>& requested);
    // A new `back` goes back when Back is offered; a new `reload` reloads a
    // loaded page, opens a failed one afresh and does nothing while loading.
    void setCommands(PageRequests commands);

    // --- The web view's reports.
    void setLoadState(HomeLoadState state) { loadState_ = state; }
    void setCanGoBack(bool canGoBack) { canGoBack_ = canGoBack; }
    void setShownPage(std::optional<Url> page) { shownPage_ = std::move(page); }
    void setChrome(WebPageChrome chrome) { chrome_ = std::move(chrome); }

    // --- The person's actions.
    // "Try Again": the document opens afresh.
    void retry() { ++loadGeneration_; }
    // The top bar's Back button.
    void goBack() { ++backGeneration_; }
    // "Sharing": a new request for the shown page's sharing panel; false
    // (and nothing changes) when the page has none.
    bool chooseSharing();
    // "Install as Web Application…": the page to install, as of now.
    void chooseAddToDock() { explaining_ = policy_.homeScreenPage(shownPage_); }
    // "Open in Browser": the address to hand to the browser, as of now.
    Url browserAddress() const { return policy_.homeScreenPage(shownPage_).url; }
    // The sharing sheet made for `requestId` ended its visit. Only the
    // request on show counts: a stale exit is ignored, address and all.
    void sharingExited(const std::string& requestId, const SharingPanelExit& exit);
    // The sharing sheet's web session ended: the sheet closes first.
    void sharingSessionEnded() { sharing_.reset(); }
    // The person dismissed a sheet.
    void dismissSharing() { sharing_.reset(); }
    void dismissExplaining() { explaining_.reset(); }

    // --- Derived values.
    TabPage root() const { return root_; }
    PageScope scope() const;
    bool offersBack() const;
    PageCommandState commandState() const { return PageCommandState{offersBack(), loadState_ != HomeLoadState::loading}; }
    // The title begins with "Needs you" (case and all).
    bool isWaiting() const;
    PageOverlay overlay() const { return PageOverlay::make(loadState_, root_, document_); }
    // The progress bar's fraction while a shown page loads again (at least
    // 0.05); none otherwise, also during the first load, which the
    // indicator covers.
    std::optional<double> progress() const;
    PageTopBarContent topBar() const {
        return PageTopBarContent::make(loadState_, root_, policy_, shownPage_, canGoBack_);
    }

    // What the screen has not reported yet: a value on the first call, then
    // only when it differs from the last one handed out.
    std::optional<PageCommandState> commandStateToReport();
    std::optional<bool> waitingToReport();

    // --- State.
    const HomeDocument& document() const { return document_; }
    const WebNavigationPolicy& policy() const { return policy_; }
    HomeLoadState loadState() const { return loadState_; }
    bool canGoBack() const { return canGoBack_; }
    const std::optional<Url>& shownPage() const { return shownPage_; }
    const WebPageChrome& chrome() const { return chrome_; }
    std::int64_t loadGeneration() const { return loadGeneration_; }
    std::int64_t backGeneration() const { return backGeneration_; }
    std::int64_t reloadGeneration() const { return reloadGeneration_; }
    const std::optional<WebViewLink>& link() const { return link_; }
    const std::optional<SharingRequest>& sharing() const { return sharing_; }
    const std::optional<HomeScreenPage>& explaining() const { return explaining_; }

private:
    TabPage root_;
    HomeDocument document_;
    WebNavigationPolicy policy_;
    bool leaves_;
    std::optional<WebViewLink> requestedPage_;
    PageRequests commands_;

    HomeLoadState loadState_ = HomeLoadState::loading;
    std::int64_t loadGeneration_ = 0;
    bool canGoBack_ = false;
    std::int64_t backGeneration_ = 0;
    std::int64_t reloadGeneration_ = 0;
    std::optional<Url> shownPage_;
    WebPageChrome chrome_;
    std::optional<SharingRequest> sharing_;
    std::optional<WebViewLink> link_;
    std::optional<HomeScreenPage> explaining_;

    std::optional<PageCommandState> reportedCommandState_;
    std::optional<bool> reportedWaiting_;
};

}  // namespace velmora
