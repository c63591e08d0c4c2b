/*
 * Turns the navigation policy's decision on an action or response into an outcome the view can
 * apply. An action's outcome starts as a cancel, and decideAction(), allow() and reopenFor() fill
 * in what should happen besides or instead. The judgements are linked by remembered state: allow()
 * records the owner page asked for, and reopenFor() returns there when the policy names no
 * destination. Each reopening is then counted by reopenSession(), which refuses when they come too
 * fast. Responses are judged without changing that state.
 */
#include "VelmoraApp/webview/core/WebViewNavigationDecisions.h"

#include <algorithm>

#include "VelmoraDomain/web/WebDownload.h"
#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

// Path "/a/b" with query "x=1" gives "/a/b?x=1". The fragment is left out, so addresses that
// differ only there compare equal.
std::string pathAndQuery(const Url& url) {
    std::string text = url.path();
    if (url.query()) {
        text += "?" + *url.query();
    }
    return text;
}

WebActionOutcome WebViewNavigationDecisions::decideAction(const WebNavigationAction& action,
                                                          const WebViewSurroundings& view) {
    WebActionOutcome outcome;
    if (!action.url) {
        return outcome;
    }
    const Url& url = *action.url;
    // The first main-frame action after a crash reload consumes the flag; a
    // form sent again then would repeat what the person already sent.
    if (reloadingAfterTermination && action.isMainFrame()) {
        // Cleared whatever the action's type, so a resubmission the person asks for later is
        // judged like other actions.
        reloadingAfterTermination = false;
        if (action.type == WebNavigationType::formResubmitted) {
            outcome.reportFailed = true;
            return outcome;
        }
    }
    // Tested before the policy's decision, so a download does not open the browser or a new
    // session. When the view offers no downloads, the action is judged as an ordinary navigation.
    if (action.shouldPerformDownload && view.offersDownloads && view.policy.allowsDownload(url)) {
        outcome.answer = WebPolicyAnswer::download;
        return outcome;
    }
    std::optional<WebOrigin> source = shownPage;
    if (action.isRedirect) {
        source = action.redirectedFrom ? WebOrigin::fromURL(*action.redirectedFrom) : std::nullopt;
    }
    const auto decision = view.policy.decision(url, action.isMainFrame(), source);
    switch (decision.kind()) {
        case WebNavigationDecision::Kind::reopenSession:
            reopenFor(decision, url, view, outcome);
            break;
        case WebNavigationDecision::Kind::allow:
            allow(action, url, view, outcome);
            break;
        case WebNavigationDecision::Kind::openExternally:
            // Only a person's click leaves the application; scripts and
            // redirects towards another site are simply stopped.
            if (action.type == WebNavigationType::linkActivated) {
                outcome.openInBrowser = url;
            }
            break;
        case WebNavigationDecision::Kind::cancel:
            break;
        case WebNavigationDecision::Kind::signOut:
            outcome.signOut = true;
            break;
    }
    return outcome;
}

void WebViewNavigationDecisions::reopenFor(const WebNavigationDecision& decision, const Url& url,
                                           const WebViewSurroundings& view, WebActionOutcome& outcome) {
    std::string destination = decision.destination()
                                  ? *decision.destination()
                                  : WebSessionExchange::destination(askedFor ? std::optional<std::string_view>(*askedFor)
                                                                             : std::nullopt);
    // The Agent tab shows the agent page only; any other destination goes
    // to whoever shows the rest of the computer.
    if (view.agentScope && view.hasLeaveHandler) {
        // A destination that does not resolve to an address falls through and is reopened in this
        // view.
        if (auto target = view.policy.ownerOrigin().url().resolve(destination)) {
            if (!view.policy.isAgentPage(*target)) {
                outcome.leave = *target;
                return;
            }
        }
    }
    // This is a view into the destination's text, so it must not be used once the destination has
    // been moved away below.
    const std::string_view beforeQuery = std::string_view(destination).substr(0, destination.find('?'));
    std::optional<std::string> keeping;
    if (beforeQuery != WebSessionExchange::homeDestination) {
        keeping = url.fragment();
    } else if (!linkArrived) {
        keeping = linkFragment;
    } else {
        // The link's page was shown: keep its fragment only while the view
        // still shows it.
        const std::optional<std::string> shownFragment =
            view.currentAddress ? view.currentAddress->fragment() : std::nullopt;
        keeping = shownFragment == linkFragment ? linkFragment : std::nullopt;
    }
    // Used up by this reopening: the next one for the home page carries no fragment unless a new
    // link has set one.
    linkFragment.reset();
    if (view.currentItemAddress && WebOrigin::fromURL(*view.currentItemAddress) == view.policy.ownerOrigin() &&
        pathAndQuery(*view.currentItemAddress) == destination) {
        outcome.markCurrentItemAsSignInPage = true;
    }
    reopenSession(std::move(destination), std::move(keeping), view.now, outcome);
}

void WebViewNavigationDecisions::allow(const WebNavigationAction& action, const Url& url,
                                       const WebViewSurroundings& view, WebActionOutcome& outcome) {
    if (action.isMainFrame()) {
        if (view.hasLeaveHandler && view.staysInScope &&
            !view.staysInScope(url, action.method ? std::optional<std::string_view>(*action.method) : std::nullopt)) {
            outcome.leave = url;
            return;
        }
        // A submitted form is not remembered, because a reopening could only ask for its address,
        // without the form's data. The exchange path is left out too, so a reopening does not lead
        // back to the exchange itself. New windows are remembered, as they count as main frame.
        if (action.type != WebNavigationType::formSubmitted && WebOrigin::fromURL(url) == view.policy.ownerOrigin() &&
            url.path() != WebSessionExchange::path) {
            askedFor = pathAndQuery(url);
        }
    }
    // Tests whether a target frame is present, not whether it is the main one, so an embedded
    // frame is allowed here as well. For a new window the answer stays cancel, since the view
    // loads the request itself.
    if (action.targetIsMainFrame) {
        outcome.answer = WebPolicyAnswer::allow;
    } else {
        // A new window of ours opens in this view.
        outcome.loadRequestInPlace = true;
    }
}

void WebViewNavigationDecisions::reopenSession(std::string destination, std::optional<std::string> keeping, Date now,
                                               WebActionOutcome& outcome) {
    // With reopenings at 0 and 10 seconds, one at 25 finds both still inside the window and is
    // refused. At 31 the first has been dropped and the reopening goes ahead. A refused one is not
    // recorded, so repeated attempts do not lengthen the wait.
    std::erase_if(reopenedAt, [&](Date at) { return at.secondsSince1970 < now.secondsSince1970 - reopeningWindowSeconds; });
    if (reopenedAt.size() >= reopeningsPerWindow) {
        outcome.stopLoading = true;
        outcome.reportFailed = true;
        return;
    }
    reopenedAt.push_back(now);
    outcome.reopen = WebSessionReopening{std::move(destination), std::move(keeping)};
}

WebResponseOutcome WebViewNavigationDecisions::decideResponse(const WebNavigationResponse& response,
                                                              const WebViewSurroundings& view) const {
    WebResponseOutcome outcome;
    if (response.isMainFrame && response.url && WebOrigin::fromURL(*response.url) == view.policy.ownerOrigin() &&
        response.url->path() == WebSessionExchange::path) {
        // The computer refused the exchange and shows its failure page.
        outcome.exchangePageShown = true;
        outcome.answer = WebPolicyAnswer::cancel;
        return outcome;
    }
    if (!view.offersDownloads || !response.url || !view.policy.allowsDownload(*response.url)) {
        return outcome;
    }
    // Either reason is enough: the server asks for the content to be saved, or the engine cannot
    // show its type. Otherwise the response is shown, even at an address that allows downloads.
    if (WebDownload::isAttachment(response.contentDisposition ? std::optional<std::string_view>(*response.contentDisposition)
                                                              : std::nullopt) ||
        !response.canShowMimeType) {
        outcome.answer = WebPolicyAnswer::download;
    }
    return outcome;
}

}  // namespace velmora
