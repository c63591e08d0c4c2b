#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionExchangeGate.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraApp/webview/core/WebViewEngine.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebSessionFailure.h"
#include "VelmoraDomain/web/WebSessionTicket.h"

namespace velmora {

// Opens the computer's web session in one web view: waits for its data
// store's exchange turn, then either loads the page at once (the store
// already holds the session cookie for the page's host) or asks the owner
// session for a ticket, stores the ticket's exchange cookie and loads its
// redeem address. The turn stays held while the redeem load runs, until the
// view releases it (redirect, commit, failure) or 30 seconds have passed.
//
// One per web view, owned by its coordinator. Main thread only; the ticket
// request runs on a worker thread.
class WebSessionOpening {
public:
    static constexpr std::chrono::seconds turnTimeout{30};

    // `turnTimer` wakes the opening when a redeem load has held the turn for
    // too long.
    WebSessionOpening(WebSessionOpener opener, std::unique_ptr<OneShotTimer> turnTimer);
    ~WebSessionOpening();
    WebSessionOpening(const WebSessionOpening&) = delete;
    WebSessionOpening& operator=(const WebSessionOpening&) = delete;

    // Replaced by the view at every update; an opening reports through the
    // current one, except for the session's end (below).
    std::function<void(HomeLoadState)> onStateChange = [](HomeLoadState) {};
    // The opening keeps the one it started with: the computer refusing this
    // device is reported even after the view has gone.
    std::function<void(WebSessionEnd)> onSessionEnd = [](WebSessionEnd) {};

    // `destination` is already safe (WebSessionExchange::destination);
    // `keeping` a percent-encoded fragment for the redeem address; `page` the
    // page to load at once when the session cookie is present (none for a
    // reopening, which always goes through a ticket). Reports `loading`.
    void open(std::string destination, std::optional<std::string> keeping, std::optional<Url> page,
              const std::shared_ptr<WebViewEngine>& engine);
    // Ends the running opening, forgets the redeem load and gives the turn
    // back. Late answers of the ended opening are dropped.
    void cancel();
    // Gives back the turn this view holds, if any. Releasing a turn already
    // given back changes nothing.
    void releaseExchangeTurn();
    // The redeem load committed or failed: forgets it and gives the turn back.
    void redeemLoadEnded();

    // The redeem load in flight, until the next cancel().
    const std::optional<WebNavigationId>& redeemNavigation() const { return redeemNavigation_; }
    // Waiting for the turn, the cookie test, the ticket or the cookie store,
    // or running the redeem load; false once the opening has settled.
    bool isOpening() const;

private:
    struct Run;

    static void turnGranted(const std::shared_ptr<Run>& run, std::shared_ptr<WebSessionExchangeGate::Turn> turn);
    static void requestTicket(const std::shared_ptr<Run>& run);
    static void ticketArrived(const std::shared_ptr<Run>& run,
                              std::expected<WebSessionTicket, WebSessionFailure> answer);
    static void cookieStored(const std::shared_ptr<Run>& run, const WebSessionTicket& ticket, bool stored);

    WebSessionOpener opener_;
    std::unique_ptr<OneShotTimer> turnTimer_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<WebSessionExchangeGate::Turn> exchangeTurn_;
    std::optional<WebNavigationId> redeemNavigation_;
    LifetimeToken lifetime_;
};

}  // namespace velmora
