#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/ObservableProperty.h"
#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/platform/ReviewBrowsing.h"
#include "VelmoraApp/runtime/TaskSlot.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/waiting/WaitingClient.h"
#include "VelmoraDomain/waiting/WaitingClientsProviding.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The waiting clients of the signed-in computer, for the screens: fetched
// from the provider on a worker thread, each dropped when it lapses, and
// reviewed through the review browser. Main thread only; every call returns
// at once. Only the answer of the newest fetch for the watched computer is
// applied: every start, stop, refresh and post-review fetch raises the
// generation.
class WaitingClientsModel {
public:
    // The longest single wait for the next expiry: the clock is read again
    // at least this often, so a suspend or a changed clock is seen soon.
    static constexpr std::chrono::minutes longestExpiryWait{1};

    // `timer` wakes the model when the earliest client lapses; by default a
    // ContinuousTimer, which keeps counting while the machine sleeps.
    WaitingClientsModel(std::shared_ptr<WaitingClientsProviding> provider, std::shared_ptr<ReviewBrowsing> browser,
                        Clock now = Date::now, std::unique_ptr<OneShotTimer> timer = nullptr);
    WaitingClientsModel(const WaitingClientsModel&) = delete;
    WaitingClientsModel& operator=(const WaitingClientsModel&) = delete;

    // Watches `computer` and fetches its clients; the list shown so far stays
    // until the answer arrives.
    void start(const WebOrigin& computer);
    // Stops watching and empties the list.
    void stop();
    // Fetches again for the watched computer, if any.
    void refresh();
    // Opens the review address, if any, no review is under way and a client
    // is still waiting at this moment; the list is fetched again once the
    // review has ended.
    void review();

    // Applies an answer: keeps the clients not yet lapsed, the review address
    // only with clients, and schedules the next expiry.
    void apply(const WaitingClients& answer);

    // The clients not yet lapsed, in the computer's order.
    ObservableProperty<std::vector<WaitingClient>>& clients() { return clients_; }
    const std::vector<WaitingClient>& clientList() const { return *clients_; }
    // None whenever the list is empty.
    ObservableProperty<std::optional<Url>>& reviewAddress() { return review_; }
    ObservableProperty<bool>& isReviewing() { return isReviewing_; }
    // Why the last review could not ask the owner (couldNotAsk); none after
    // any other end, while a review is under way and while stopped.
    ObservableProperty<std::optional<OwnerConfirmation>>& reviewProblem() { return reviewProblem_; }

    const std::optional<WebOrigin>& computer() const { return computer_; }
    std::int64_t generation() const { return generation_; }

    // Called on the main loop when a fetch for the watched computer found that
    // the keyring could not keep this device's renewed sign-in.
    std::function<void()> onKeyringFailed = [] {};

private:
    void fetch();
    void scheduleExpiry();

    std::shared_ptr<WaitingClientsProviding> provider_;
    std::shared_ptr<ReviewBrowsing> browser_;
    Clock now_;
    std::unique_ptr<OneShotTimer> expiry_;

    ObservableProperty<std::vector<WaitingClient>> clients_;
    ObservableProperty<std::optional<Url>> review_;
    ObservableProperty<bool> isReviewing_{false};
    ObservableProperty<std::optional<OwnerConfirmation>> reviewProblem_;
    std::optional<WebOrigin> computer_;
    std::int64_t generation_ = 0;

    TaskSlot fetches_;
    LifetimeToken lifetime_;
};

}  // namespace velmora
