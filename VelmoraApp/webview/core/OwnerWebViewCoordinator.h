#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/webview/core/OwnerWebViewFields.h"
#include "VelmoraApp/webview/core/WebSessionOpening.h"
#include "VelmoraApp/webview/core/WebViewEngine.h"
#include "VelmoraApp/webview/core/WebViewEngineEvents.h"
#include "VelmoraApp/webview/core/WebViewNavigationDecisions.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/web/DownloadFolder.h"

namespace velmora {

// The state and the algorithms of one owner web view, over a small engine
// interface: loading its document once per generation, going back and home,
// following links, the scope test, the session opening and reopening, the
// navigation and response decisions, the load lifecycle, the crash reload
// and the agent-page probe. Lives as long as its web view. Main thread only.
class OwnerWebViewCoordinator final : public WebViewEngineEvents {
public:
    static constexpr double terminationWindowSeconds = 30;
    static constexpr std::string_view agentPagePath = "__velmora_home/agent";
    // A resource whose answer has begun is taken to be arriving (the engine
    // does not see its bytes), for at most this many load limits.
    static constexpr int arrivingLimits = 5;

    // What the coordinator needs of the world around it.
    struct Surroundings {
        Clock now = &Date::now;
        // Wakes a redeem load that holds its store's exchange turn too long.
        std::unique_ptr<OneShotTimer> turnTimer;
        // Wakes a main-frame load whose page has not committed within
        // `loadLimit`, or whose document then brings nothing more for
        // `loadLimit`: it is stopped and reported as failed. Once its
        // document is whole, wakes the load when nothing more of its page
        // has arrived for `loadLimit` (`arrivingLimits` of them while a
        // resource is being answered): it is stopped and its page reported
        // loaded. Empty: a MainLoopTimer.
        std::unique_ptr<OneShotTimer> loadTimer;
        std::chrono::milliseconds loadLimit = WebLoadRequest::defaultTimeout;
        // Opens an address in the default browser.
        std::function<void(const Url&)> openInBrowser = [](const Url&) {};
        // Starts the agent-page probe; `found` runs on the main loop with the
        // answer, never after the returned handle is gone.
        std::function<std::shared_ptr<void>(const Url& page, std::function<void(bool)> found)> startAgentCheck =
            [](const Url&, std::function<void(bool)>) { return std::shared_ptr<void>(); };
        // Where the view's downloads are written.
        DownloadFolder downloads = DownloadFolder::temporary();
    };

    OwnerWebViewCoordinator(const OwnerWebViewFields& fields, Surroundings surroundings);
    ~OwnerWebViewCoordinator() override;
    OwnerWebViewCoordinator(const OwnerWebViewCoordinator&) = delete;
    OwnerWebViewCoordinator& operator=(const OwnerWebViewCoordinator&) = delete;

    // The web view has been made on `engine`: take the view's callbacks and
    // load its document.
    void attach(std::shared_ptr<WebViewEngine> engine, const OwnerWebViewFields& fields);
    // The parent's state changed: take the new callbacks, act on new requests.
    void update(const OwnerWebViewFields& fields);
    // The view is going: stop loading, end the opening, close the dialogs.
    // Reports nothing afterwards.
    void dismantle();

    void load(const HomeDocument& document, std::int64_t generation);
    void goBack(std::int64_t generation);
    void returnHome(std::int64_t generation);
    void follow(const std::optional<WebViewLink>& link);
    // Reloads the page, or the text page when it is the one shown.
    void showStringPage();
    bool staysInScope(const Url& url, std::optional<std::string_view> method) const;

    // Web session opening.
    void openSession(std::string destination, std::optional<std::string> keeping, std::optional<Url> page);
    void cancelOpening();
    void releaseExchangeTurn();

    // Page dialogs on screen: the view closes them when its page goes.
    // `dismiss` takes the dialog off the screen (may be empty), `cancel`
    // gives the page its cancel answer.
    void addDialog(std::uint64_t id, std::function<void()> dismiss, std::function<void()> cancel);
    void removeDialog(std::uint64_t id);
    void closeDialogs();

    // Engine events.
    WebPolicyAnswer decideAction(const WebNavigationAction& action) override;
    WebPolicyAnswer decideResponse(const WebNavigationResponse& response) override;
    void started(const NavigationTracker::Report& load) override;
    void redirected(const NavigationTracker::Report& load) override;
    void committed(const NavigationTracker::Report& load) override;
    void finished(const NavigationTracker::Report& load) override;
    void failed(const NavigationTracker::Report& load, WebLoadError error) override;
    void webProcessTerminated() override;
    void pageDataArrived(const NavigationTracker::Report& load, const PageArrival& arrival) override;
    void canGoBackChanged(bool canGoBack) override;
    void locationChanged() override;
    void chromeChanged(const WebPageChrome& chrome) override;

    const WebNavigationPolicy& policy() const { return policy_; }
    PageScope scope() const { return scope_; }
    bool offersDownloads() const { return static_cast<bool>(onDownload_); }
    // The view's download callback (empty when it offers none).
    const std::function<void(DownloadEvent)>& onDownload() const { return onDownload_; }
    const DownloadFolder& downloads() const { return downloads_; }
    bool isShowingStringPage() const { return showingStringPage_; }
    const WebViewNavigationDecisions& decisions() const { return decisions_; }

private:
    void takeCallbacks(const OwnerWebViewFields& fields);
    void report(HomeLoadState state);
    void leave(const Url& url);
    void loadPage(const Url& url);
    void reportFailedFirstLoad();
    WebViewSurroundings surroundings() const;
    bool isRedeem(const NavigationTracker::Report& load) const;
    // The load `id` ended or went: its limit no longer applies.
    void endLimit(NavigationTracker::Id id);
    // The limit of the load `id` starts (again) from now, as long as its
    // state asks.
    void restartLimit(NavigationTracker::Id id);
    void loadTimedOut(NavigationTracker::Id id);
    // The latest load has shown its page: reports it and probes for the agent.
    void reportLoaded();

    std::shared_ptr<WebViewEngine> engine_;
    WebNavigationPolicy policy_;
    std::function<void(HomeLoadState)> onStateChange_;
    std::function<void(WebSessionEnd)> onSessionEnd_;
    std::function<void(bool)> onCanGoBackChange_ = [](bool) {};
    std::function<void(DownloadEvent)> onDownload_;
    std::function<void(const std::optional<Url>&)> onPageChange_ = [](const std::optional<Url>&) {};
    std::function<void(const std::optional<Url>&)> onLocationChange_ = [](const std::optional<Url>&) {};
    PageScope scope_ = PageScope::anyPage;
    OwnerWebViewFields::Leave onLeave_;
    std::function<void(const WebPageChrome&)> onChrome_ = [](const WebPageChrome&) {};
    std::function<void(bool)> onAgentFound_;

    Surroundings surroundings_;
    DownloadFolder downloads_;
    std::shared_ptr<void> agentCheck_;
    std::unique_ptr<OneShotTimer> loadTimer_;
    // The load under the limit: the main-frame load that started last, until
    // it ends.
    std::optional<NavigationTracker::Id> limitedLoad_;
    // Its page has committed: the limit counts from the page's last arrival.
    bool limitedLoadCommitted_ = false;
    PageArrival limitedLoadArrival_;
    std::int64_t returnedHome_ = 0;
    std::optional<Date> terminatedAt_;
    std::int64_t wentBack_ = 0;
    std::int64_t reloaded_ = 0;
    struct StringPage {
        std::string html;
        Url url;
        std::optional<WebNavigationId> navigation;
    };
    std::optional<StringPage> stringPage_;
    bool showingStringPage_ = false;
    std::optional<std::int64_t> shownLink_;
    // The back entries whose page made the view reopen the session.
    std::vector<std::uint64_t> signInPages_;
    struct Loaded {
        HomeDocument document;
        std::int64_t generation;
    };
    std::optional<Loaded> loaded_;
    WebSessionOpening opening_;
    WebViewNavigationDecisions decisions_;
    struct Dialog {
        std::function<void()> dismiss;
        std::function<void()> cancel;
    };
    std::map<std::uint64_t, Dialog> openDialogs_;
    // Some load of this view has committed a page.
    bool committedAnyPage_ = false;
    std::optional<HomeLoadState> lastReported_;
    bool dismantled_ = false;
    LifetimeToken lifetime_;
};

}  // namespace velmora
