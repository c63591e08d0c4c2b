#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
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
//            and only while `owner` is alive.
//
// The work, its result and `deliver` (and all they captured) are released on
// the main loop, never on the worker, whether or not the owner is still
// there: they may hold the last reference to a GTK or WebKit object, which
// must not be released off the main thread.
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

    // Worker threads of any task that have not yet returned. A worker hands
    // everything its task holds to the main loop before it returns: tests
    // wait for zero, then run the loop's pending jobs, before their captured
    // objects go away.
    static std::size_t runningWorkers();

private:
    struct State {
        explicit State(std::stop_source s) : stop(std::move(s)) {}
        std::stop_source stop;
        bool finished = false;  // main thread only
    };

    // A task as its worker sees it: run() on the worker; then the whole of it
    // goes to the main loop, where finish() runs and it is destroyed.
    class Job {
    public:
        virtual ~Job() = default;
        virtual void run() = 0;
        virtual void finish() = 0;
    };

    // The work's result, made in place by the work's return (no copy of it
    // is left behind on the worker).
    template <class T>
    class ResultSlot {
    public:
        ResultSlot() {}
        ResultSlot(const ResultSlot&) = delete;
        ResultSlot& operator=(const ResultSlot&) = delete;
        ~ResultSlot() {
            if (made_) value_.~T();
        }
        template <class Make>
        void make(Make&& make) {
            ::new (static_cast<void*>(std::addressof(value_))) T(std::forward<Make>(make)());
            made_ = true;
        }
        T&& take() { return std::move(value_); }

    private:
        union {
            T value_;
        };
        bool made_ = false;
    };

    template <class Work, class Deliver>
    class TaskJob final : public Job {
    public:
        using Result = std::invoke_result_t<Work&, std::stop_token>;
        static_assert(!std::is_reference_v<Result>, "work returns its result by value");

        TaskJob(std::shared_ptr<State> state, LifetimeToken::Watch owner, Work work, Deliver deliver)
            : state_(std::move(state)), owner_(std::move(owner)), work_(std::move(work)),
              deliver_(std::move(deliver)) {}

        void run() override {
            if constexpr (std::is_void_v<Result>) {
                work_(state_->stop.get_token());
            } else {
                result_.make([this] { return work_(state_->stop.get_token()); });
            }
        }
        void finish() override {
            state_->finished = true;
            if (!owner_.alive()) {
                return;
            }
            if constexpr (std::is_void_v<Result>) {
                deliver_();
            } else {
                deliver_(result_.take());
            }
        }

    private:
        struct NoResult {};
        std::shared_ptr<State> state_;
        LifetimeToken::Watch owner_;
        Work work_;
        Deliver deliver_;
        [[no_unique_address]] std::conditional_t<std::is_void_v<Result>, NoResult,
                                                 ResultSlot<std::remove_cv_t<Result>>> result_;
    };

    explicit MainLoopTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static void launchWorker(std::unique_ptr<Job> job);

    std::shared_ptr<State> state_;
};

template <class Work, class Deliver>
MainLoopTask MainLoopTask::start(LifetimeToken::Watch owner, std::stop_source stop, Work work, Deliver deliver) {
    auto state = std::make_shared<State>(std::move(stop));
    launchWorker(std::make_unique<TaskJob<Work, Deliver>>(state, std::move(owner), std::move(work),
                                                          std::move(deliver)));
    return MainLoopTask(std::move(state));
}

}  // namespace velmora
