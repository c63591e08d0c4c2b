#include "VelmoraApp/webview/core/WebSessionOpening.h"

#include <utility>

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

using Turn = WebSessionExchangeGate::Turn;

namespace {

std::optional<std::string> lowerCasedHost(const Url& url) {
    const auto& host = url.parts().host;
    if (!host || host->empty()) {
        return std::nullopt;
    }
    std::string lower = *host;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

}  // namespace

// Everything one opening needs, taken when it starts. The view and the
// coordinator may go while it runs: it holds them weakly.
struct WebSessionOpening::Run {
    WebSessionOpening* owner = nullptr;  // usable only while `coordinator` is alive
    LifetimeToken::Watch coordinator;
    std::weak_ptr<WebViewEngine> engine;
    std::shared_ptr<WebViewDataStore> store;
    std::shared_ptr<WebSessionExchangeGate> gate;
    std::optional<Url> page;
    std::shared_ptr<OwnerSessionProviding> session;
    std::function<void(WebSessionEnd)> onSessionEnd;
    std::string destination;
    std::optional<std::string> keeping;
    std::stop_source stop;
    std::shared_ptr<Turn> turn;
    // The ticket's answer always reaches the opening: a refused device is
    // reported even when the view has gone.
    LifetimeToken answers;

    bool cancelled() const { return stop.stop_requested(); }
    // Cancelled, or the view or its coordinator gone: nothing to report to.
    bool abandoned() const { return cancelled() || !coordinator.alive() || engine.expired(); }
    // Reached an end: the page loads, failed, or the redeem load runs no more.
    bool settled = false;

    void release() {
        settled = true;
        if (turn) {
            turn->release();
        }
    }
    void report(HomeLoadState state) const {
        if (coordinator.alive()) {
            owner->onStateChange(state);
        }
    }
};

WebSessionOpening::WebSessionOpening(WebSessionOpener opener, std::unique_ptr<OneShotTimer> turnTimer)
    : opener_(std::move(opener)), turnTimer_(std::move(turnTimer)) {}

WebSessionOpening::~WebSessionOpening() { cancel(); }

void WebSessionOpening::open(std::string destination, std::optional<std::string> keeping, std::optional<Url> page,
                             const std::shared_ptr<WebViewEngine>& engine) {
    cancel();
    engine->stop();
    onStateChange(HomeLoadState::loading);

    auto run = std::make_shared<Run>();
    run->owner = this;
    run->coordinator = lifetime_.watch();
    run->engine = engine;
    run->store = engine->dataStore();
    run->gate = run->store->exchangeGate();
    run->page = std::move(page);
    run->session = opener_.session;
    run->onSessionEnd = onSessionEnd;
    run->destination = std::move(destination);
    run->keeping = std::move(keeping);
    run_ = run;

    run->gate->turn(run->stop.get_token(),
                    [run](std::shared_ptr<Turn> turn) { turnGranted(run, std::move(turn)); });
}

void WebSessionOpening::cancel() {
    if (run_) {
        run_->stop.request_stop();
        run_.reset();
    }
    redeemNavigation_.reset();
    releaseExchangeTurn();
}

bool WebSessionOpening::isOpening() const { return run_ != nullptr && !run_->settled; }

void WebSessionOpening::redeemLoadEnded() {
    redeemNavigation_.reset();
    if (run_) {
        run_->settled = true;
    }
    releaseExchangeTurn();
}

void WebSessionOpening::releaseExchangeTurn() {
    if (exchangeTurn_) {
        exchangeTurn_->release();
        exchangeTurn_.reset();
    }
}

void WebSessionOpening::turnGranted(const std::shared_ptr<Run>& run, std::shared_ptr<Turn> turn) {
    if (!turn) {
        return;  // stopped while waiting: it never held the gate
    }
    run->turn = std::move(turn);
    if (run->cancelled() || !run->coordinator.alive()) {
        run->release();
        return;
    }
    run->owner->exchangeTurn_ = run->turn;

    const std::optional<std::string> host = run->page ? lowerCasedHost(*run->page) : std::nullopt;
    if (!host) {
        requestTicket(run);
        return;
    }
    run->store->hasCookie(std::string(WebSessionExchange::sessionCookieName), *host, [run](bool present) {
        if (present) {
            // The session is already there: the next view may go on at once.
            run->release();
            if (run->cancelled()) {
                return;
            }
            if (auto engine = run->engine.lock()) {
                engine->load(WebLoadRequest(*run->page));
            }
            return;
        }
        if (run->cancelled()) {
            run->release();
            return;
        }
        requestTicket(run);
    });
}

void WebSessionOpening::requestTicket(const std::shared_ptr<Run>& run) {
    if (run->cancelled()) {
        run->release();
        return;
    }
    // A cancelled opening does not stop the request: its answer is handled
    // (and mostly dropped) when it comes.
    MainLoopTask::start(
        run->answers.watch(), std::stop_source(),
        [session = run->session, destination = run->destination](std::stop_token) {
            return session->openWebSession(destination);
        },
        [run](std::expected<WebSessionTicket, WebSessionFailure> answer) { ticketArrived(run, std::move(answer)); });
}

void WebSessionOpening::ticketArrived(const std::shared_ptr<Run>& run,
                                      std::expected<WebSessionTicket, WebSessionFailure> answer) {
    if (!answer) {
        run->release();
        switch (answer.error()) {
            case WebSessionFailure::signedOut:
                run->onSessionEnd(WebSessionEnd::phoneRefused);
                return;
            case WebSessionFailure::keyringFailed:
                run->onSessionEnd(WebSessionEnd::keyringFailed);
                return;
            case WebSessionFailure::unsupported:
                if (!run->abandoned()) {
                    run->report(HomeLoadState::notOffered);
                }
                return;
            case WebSessionFailure::unreachable:
                if (!run->abandoned()) {
                    run->report(HomeLoadState::failed);
                }
                return;
        }
        return;
    }
    if (run->abandoned()) {
        run->release();
        return;
    }
    std::optional<ExchangeCookie> cookie = ExchangeCookie::forTicket(*answer);
    if (!cookie) {
        run->release();
        run->report(HomeLoadState::failed);
        return;
    }
    run->store->addCookie(std::move(*cookie), [run, ticket = std::move(*answer)](bool stored) {
        cookieStored(run, ticket, stored);
    });
}

void WebSessionOpening::cookieStored(const std::shared_ptr<Run>& run, const WebSessionTicket& ticket, bool stored) {
    auto engine = run->engine.lock();
    if (run->cancelled() || !run->coordinator.alive() || !engine) {
        run->release();
        return;
    }
    if (!stored) {
        // Without the cookie the computer would refuse the redeem load.
        run->release();
        run->report(HomeLoadState::failed);
        return;
    }
    WebSessionOpening& owner = *run->owner;
    owner.redeemNavigation_ = engine->load(WebLoadRequest(ticket.redeemURLKeeping(run->keeping)));
    // A redeem load that never ends must not hold the store's other views
    // for ever. An earlier opening's pending wake-up may be replaced: its
    // turn was given back when this opening began.
    std::weak_ptr<Turn> turn = run->turn;
    owner.turnTimer_->schedule(std::chrono::duration_cast<std::chrono::milliseconds>(turnTimeout), [turn] {
        if (auto held = turn.lock()) {
            held->release();
        }
    });
}

}  // namespace velmora
