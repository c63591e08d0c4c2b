#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/platform/ReviewBrowsing.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/waiting/WaitingClientsProviding.h"

namespace velmora::testing {

// A clock the test moves by hand.
class ManualClock {
public:
    explicit ManualClock(Date start) : now_(std::make_shared<Date>(start)) {}
    // The returned function holds its own share of the time, so it follows later advances and
    // stays valid even after this object is gone.
    Clock clock() const {
        return [now = now_] { return *now; };
    }
    void advance(double seconds) { *now_ = now_->adding(seconds); }
    Date now() const { return *now_; }

private:
    std::shared_ptr<Date> now_;
};

// Records the wake-up the model asks for; the test fires it.
class ManualTimer final : public OneShotTimer {
public:
    // Lives outside the timer because the timer's owner may destroy it while the test still looks
    // at the state. The schedule count tells a new wake-up from an old one with the same delay.
    struct State {
        std::optional<std::chrono::milliseconds> delay;
        std::move_only_function<void()> fire;
        int scheduled = 0;
    };

    explicit ManualTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Clears the shared state, so the test cannot fire a callback into an owner that has dropped
    // its timer.
    ~ManualTimer() override { cancel(); }

    void schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) override {
        state_->delay = delay;
        state_->fire = std::move(fire);
        ++state_->scheduled;
    }
    void cancel() override {
        state_->delay.reset();
        state_->fire = nullptr;
    }

    // Fires the pending wake-up; false when none is pending.
    static bool fire(State& state) {
        if (!state.fire) {
            return false;
        }
        // The callback is taken out and the state cleared before the call, because the callback
        // may schedule again. Clearing afterwards would wipe out that new wake-up. A moved-from
        // function has no specified value, hence the explicit null.
        auto fire = std::move(state.fire);
        state.fire = nullptr;
        state.delay.reset();
        fire();
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

// Waiting clients that arrive when the test answers each request. A request
// ignores its stop token, as a request already on the wire may.
class ScriptedWaitingClients final : public WaitingClientsProviding {
public:
    using WaitingClientsProviding::waitingClients;

    WaitingClients waitingClients(const WebOrigin& computer, std::stop_token) override {
        std::unique_lock lock(mutex_);
        // The index is taken under the lock and equals the order of arrival, which is how tests
        // address a request.
        const std::size_t index = requests_.size();
        requests_.push_back(Request{computer, std::nullopt});
        changed_.notify_all();
        // The entry is looked up by index each time, since another request may grow the vector and
        // move its elements during the wait.
        changed_.wait(lock, [&] { return released_ || requests_[index].answer.has_value(); });
        // An answer that was given wins even after a release; a request released without one
        // returns none.
        return requests_[index].answer.value_or(WaitingClients::none());
    }

    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    WebOrigin requestOrigin(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return requests_.at(index).origin;
    }
    std::size_t unansweredCount() const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& request : requests_) {
            count += request.answer ? 0 : 1;
        }
        return count;
    }
    void answer(std::size_t index, WaitingClients clients) {
        {
            std::lock_guard lock(mutex_);
            requests_.at(index).answer = std::move(clients);
        }
        // All waiting requests share one condition variable, so each is woken and checks its own
        // entry.
        changed_.notify_all();
    }
    // Lets every request, waiting or still to come, return nothing.
    void releaseAll() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    struct Request {
        WebOrigin origin;
        std::optional<WaitingClients> answer;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    bool released_ = false;
};

// Records each review it is asked to open; the test ends it.
class RecordingReviewBrowser final : public ReviewBrowsing {
public:
    void open(const Url& address, std::move_only_function<void(OwnerConfirmation)> ended) override {
        opened.push_back(address);
        pending = std::move(ended);
    }
    void end(OwnerConfirmation answer = OwnerConfirmation::confirmed) {
        // Emptied before the call so that the callback may open another review without losing it.
        // A review must be pending here, because calling an empty function is undefined.
        auto ended = std::move(pending);
        pending = nullptr;
        ended(answer);
    }

    std::vector<Url> opened;
    std::move_only_function<void(OwnerConfirmation)> pending;
};

}  // namespace velmora::testing
