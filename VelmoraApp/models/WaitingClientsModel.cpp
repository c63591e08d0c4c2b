/*
 * Keeps the list of waiting clients current for one computer at a time. A fetch runs on a worker
 * and hands its answer to apply, which drops lapsed clients and sets the timer; the timer then
 * runs apply again on what is left. A review opens the address kept from the last answer and
 * fetches again when it ends. The generation ties an answer to the latest fetch, and the lifetime
 * watches keep late timer and browser callbacks from touching a destroyed model.
 */
#include "VelmoraApp/models/WaitingClientsModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "VelmoraApp/runtime/ContinuousTimer.h"
#include "VelmoraApp/runtime/MainThread.h"

namespace velmora {

WaitingClientsModel::WaitingClientsModel(std::shared_ptr<WaitingClientsProviding> provider,
                                         std::shared_ptr<ReviewBrowsing> browser, Clock now,
                                         std::unique_ptr<OneShotTimer> timer)
    : provider_(std::move(provider)),
      browser_(std::move(browser)),
      now_(std::move(now)),
      expiry_(timer ? std::move(timer) : std::make_unique<ContinuousTimer>()) {}

void WaitingClientsModel::start(const WebOrigin& computer) {
    computer_ = computer;
    fetch();
}

void WaitingClientsModel::stop() {
    computer_.reset();
    // An answer already on its way back now fails the check in fetch, even if the same computer is
    // started again before it arrives.
    ++generation_;
    fetches_.cancel();
    reviewProblem_.set(std::nullopt);
    apply(WaitingClients::none());
}

void WaitingClientsModel::refresh() {
    if (computer_) {
        fetch();
    }
}

void WaitingClientsModel::fetch() {
    const auto generation = ++generation_;
    const WebOrigin origin = *computer_;
    fetches_.start(
        [provider = provider_, origin](std::stop_token stop) {
            assertNotMainThread();
            return provider->waitingClients(origin, stop);
        },
        [this, origin, generation](WaitingClients answer) {
            if (computer_ == origin && generation_ == generation) {
                apply(answer);
                if (answer.keyringFailed) {
                    onKeyringFailed();
                }
            }
        });
}

void WaitingClientsModel::apply(const WaitingClients& answer) {
    const Date moment = now_();
    std::vector<WaitingClient> kept;
    // The comparison is strict: a client that expires at this very moment is dropped.
    std::ranges::copy_if(answer.clients, std::back_inserter(kept),
                         [&](const WaitingClient& client) { return client.expiresAt > moment; });
    const bool any = !kept.empty();
    clients_.set(std::move(kept));
    review_.set(any ? answer.review : std::nullopt);
    scheduleExpiry();
}

void WaitingClientsModel::scheduleExpiry() {
    expiry_->cancel();
    if (clients_->empty()) {
        return;
    }
    const Date earliest = std::ranges::min(*clients_, {}, &WaitingClient::expiresAt).expiresAt;
    const double seconds = std::max(0.0, earliest.secondsSince1970 - now_().secondsSince1970);
    const double capped = std::min(seconds, static_cast<double>(
                                                std::chrono::seconds(longestExpiryWait).count()));
    // Rounded up so that the wait does not end just short of the expiry: 0.2504 s becomes 251 ms.
    // A wait of 90 s is capped to 60000 ms, after which apply finds nothing lapsed and schedules
    // the rest.
    const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(capped * 1000)));
    expiry_->schedule(delay, [this, watch = lifetime_.watch()] {
        if (watch.alive()) {
            apply(WaitingClients(*clients_, *review_));
        }
    });
}

void WaitingClientsModel::review() {
    if (!*review_ || *isReviewing_) {
        return;
    }
    // Right after a resume the expiry may not have run yet: never review
    // clients that have lapsed.
    apply(WaitingClients(*clients_, *review_));
    if (!*review_) {
        return;
    }
    reviewProblem_.set(std::nullopt);
    isReviewing_.set(true);
    browser_->open(**review_, [this, watch = lifetime_.watch()](OwnerConfirmation answer) {
        if (!watch.alive()) {
            return;
        }
        // stop() may have run while the browser was open; the problem it cleared must then stay
        // cleared.
        if (couldNotAsk(answer) && computer_) {
            reviewProblem_.set(answer);
        }
        isReviewing_.set(false);
        refresh();
    });
}

}  // namespace velmora
