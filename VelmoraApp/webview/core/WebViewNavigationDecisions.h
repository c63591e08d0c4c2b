#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraApp/webview/core/WebActionRequest.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// How a navigation came about, as the web engine tells it.
enum class WebNavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

// The answer handed back to the web engine for an action or a response.
enum class WebPolicyAnswer { cancel, allow, download };

// One navigation action as the engine offers it.
struct WebNavigationAction {
    std::optional<Url> url;
    std::optional<std::string> method;  // the request's HTTP method
    WebNavigationType type = WebNavigationType::other;
    // Absent when the action has no target frame (a new window, a target-less
    // link); otherwise whether the target frame is the main frame.
    std::optional<bool> targetIsMainFrame;
    bool shouldPerformDownload = false;
    // A server redirect is judged as coming from the address that answered
    // with it (absent when unknown), not from the page shown.
    bool isRedirect = false;
    std::optional<Url> redirectedFrom;
    // The engine's own request, loaded as it is when the action opens in
    // this view instead of a new window.
    std::shared_ptr<const WebActionRequest> request;

    // An action without a target frame counts as main frame.
    bool isMainFrame() const { return !targetIsMainFrame || *targetIsMainFrame; }
};

// One response as the engine offers it.
struct WebNavigationResponse {
    bool isMainFrame = true;
    std::optional<Url> url;
    std::optional<std::string> contentDisposition;  // HTTP responses only
    bool canShowMimeType = true;
};

// What the web view around the decisions looks like at the moment of one.
struct WebViewSurroundings {
    explicit WebViewSurroundings(const WebNavigationPolicy& policy) : policy(policy) {}

    const WebNavigationPolicy& policy;
    // The view's scope is the Agent tab's.
    bool agentScope = false;
    // An owner of the view takes addresses that leave it.
    bool hasLeaveHandler = false;
    // The view offers downloads.
    bool offersDownloads = false;
    // The view's scope test for an address and an optional HTTP method.
    std::function<bool(const Url&, std::optional<std::string_view>)> staysInScope;
    std::optional<Url> currentAddress;
    // The address of the view's current back-forward item.
    std::optional<Url> currentItemAddress;
    Date now;
};

// A session reopening the view should start.
struct WebSessionReopening {
    std::string destination;
    std::optional<std::string> keeping;  // percent-encoded fragment to put back
    bool operator==(const WebSessionReopening&) const = default;
};

// What the view does for one action, to apply in this order: mark the
// current item, sign out, stop loading, report failure, hand to the leave
// handler, open in the default browser, load the action's request in place,
// reopen the session; then answer.
struct WebActionOutcome {
    WebPolicyAnswer answer = WebPolicyAnswer::cancel;
    // The current back-forward item led to a reopening: "back" skips it.
    bool markCurrentItemAsSignInPage = false;
    // The owner signed out: cancel the opening, stop loading, then report
    // that the owner signed out.
    bool signOut = false;
    bool stopLoading = false;
    bool reportFailed = false;
    std::optional<Url> leave;
    std::optional<Url> openInBrowser;
    bool loadRequestInPlace = false;
    std::optional<WebSessionReopening> reopen;
};

// What the view does for one response: when `exchangePageShown`, give the
// exchange turn back and report failure; then answer.
struct WebResponseOutcome {
    WebPolicyAnswer answer = WebPolicyAnswer::allow;
    bool exchangePageShown = false;
};

// The navigation and response judgements of one owner web view, with the
// bookkeeping the next judgement needs. The rules are the navigation
// policy's; this applies its decision to the view. Main thread only.
class WebViewNavigationDecisions {
public:
    static constexpr double reopeningWindowSeconds = 30;
    static constexpr std::size_t reopeningsPerWindow = 2;

    WebActionOutcome decideAction(const WebNavigationAction& action, const WebViewSurroundings& view);
    WebResponseOutcome decideResponse(const WebNavigationResponse& response, const WebViewSurroundings& view) const;

    // A bounded reopening: a third one within the window stops the view and
    // reports failure instead.
    void reopenSession(std::string destination, std::optional<std::string> keeping, Date now,
                       WebActionOutcome& outcome);

    // Path and query of the last owner page asked for.
    std::optional<std::string> askedFor;
    // Times of the recent reopenings; emptied when a page is loaded anew.
    std::vector<Date> reopenedAt;
    // The percent-encoded fragment of the last followed link or loaded page,
    // and whether its page has been shown.
    std::optional<std::string> linkFragment;
    bool linkArrived = false;
    // Origin of the committed page.
    std::optional<WebOrigin> shownPage;
    // Set while reloading after the web content process ended.
    bool reloadingAfterTermination = false;

private:
    void reopenFor(const WebNavigationDecision& decision, const Url& url, const WebViewSurroundings& view,
                   WebActionOutcome& outcome);
    void allow(const WebNavigationAction& action, const Url& url, const WebViewSurroundings& view,
               WebActionOutcome& outcome);
};

// The percent-encoded path, then "?" and the query when there is one.
std::string pathAndQuery(const Url& url);

}  // namespace velmora
