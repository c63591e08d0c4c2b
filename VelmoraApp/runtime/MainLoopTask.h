#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopPost.h"

namespace velmora {

// One piece of blocking work (a domain call) run on a worker thread of its
// own, its result handed to `deliver` on the main loop.
//
//   work:    Result(std::stop_token), runs on the worker thread.
//   deliver: void(Result), or void() for void work; runs on the main loop,
//            and only while `owner` is alive. It is also destroyed there.
//
// Cancelling requests stop through the token handed to the work; the work
// decides how soon it returns. Its result is still delivered, so that an
// owner can tell a cancelled task's end (see isCancelled()); owners that want
// a superseded result dropped use TaskSlot. A thread per task: some domain
// calls wait minutes (a sign-in waits for the person at the sheet), and a
// fixed pool of them could starve the rest.
//
// The handle is a cheap copyable reference; equal handles name the same task.
// An empty handle (default-constructed) names no task.
class MainLoopTask {
public:
    MainLoopTask() = default;

    template <class Work, class Deliver>
    static MainLoopTask start(LifetimeToken::Watch owner, Work work, Deliver deliver) {
        return start(std::move(owner), std::stop_source(), std::move(work), std::move(deliver));
    }

    // Same, with a stop source shared with other tasks: one cancellation
    // reaches every step of a longer piece of work.
    template <class Work, class Deliver>
    static MainLoopTask start(LifetimeToken::Watch owner, std::stop_source stop, Work work, Deliver deliver);

    void cancel() const;
    bool isCancelled() const;
    // True once the result has reached the main loop (delivered, or dropped
    // because the owner was gone).
    bool isFinished() const;
    bool isEmpty() const { return state_ == nullptr; }
    std::stop_source stopSource() const;

    bool operator==(const MainLoopTask&) const = default;

    // Worker threads of any task that have not yet returned. Tests wait for
    // zero before their captured objects go away.
    static std::size_t runningWorkers();

private:
    struct State {
        explicit State(std::stop_source s) : stop(std::move(s)) {}
        std::stop_source stop;
        bool finished = false;  // main thread only
    };

    explicit MainLoopTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static void launchWorker(std::move_only_function<void()> job);

    std::shared_ptr<State> state_;
};

template <class Work, class Deliver>
MainLoopTask MainLoopTask::start(LifetimeToken::Watch owner, std::stop_source stop, Work work, Deliver deliver) {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    auto state = std::make_shared<State>(std::move(stop));
    launchWorker([state, owner = std::move(owner), work = std::move(work), deliver = std::move(deliver)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work(state->stop.get_token());
            postToMainLoop([state, owner = std::move(owner), deliver = std::move(deliver)]() mutable {
                state->finished = true;
                if (owner.alive()) {
                    deliver();
                }
            });
        } else {
            Result result = work(state->stop.get_token());
            postToMainLoop([state, owner = std::move(owner), deliver = std::move(deliver),
                            result = std::move(result)]() mutable {
                state->finished = true;
                if (owner.alive()) {
                    deliver(std::move(result));
                }
            });
        }
    });
    return MainLoopTask(std::move(state));
}

}  // namespace velmora
