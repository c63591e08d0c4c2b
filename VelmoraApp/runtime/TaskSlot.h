#pragma once

#include <cstdint>
#include <utility>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopTask.h"

namespace velmora {

// The latest request of one kind that an owner on the main thread has made
// (the waiting clients of a computer, the restore at launch). Starting a
// request stops the one before it; only the latest request's result is
// delivered, and only while the slot exists. Main thread only; keep it as a
// member of its owner, so that `deliver` may use the owner freely.
class TaskSlot {
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot() { current_.cancel(); }

    // work: Result(std::stop_token) on a worker thread; deliver: void(Result)
    // (void() for void work) on the main loop. Returns the request's
    // generation.
    template <class Work, class Deliver>
    std::uint64_t start(Work work, Deliver deliver) {
        current_.cancel();
        const auto expected = ++generation_;
        current_ = MainLoopTask::start(lifetime_.watch(), std::move(work),
                                       [this, expected, deliver = std::move(deliver)](auto&&... result) mutable {
                                           if (generation_ != expected) {
                                               return;
                                           }
                                           current_ = MainLoopTask();
                                           deliver(std::forward<decltype(result)>(result)...);
                                       });
        return expected;
    }

    // Stops the current request, if any, and drops its result.
    void cancel() {
        current_.cancel();
        current_ = MainLoopTask();
        ++generation_;
    }

    // Up by one with every start() and cancel().
    std::uint64_t generation() const { return generation_; }
    // A request whose result is still to come.
    bool isBusy() const { return !current_.isEmpty(); }

private:
    LifetimeToken lifetime_;
    std::uint64_t generation_ = 0;
    MainLoopTask current_;
};

}  // namespace velmora
