#pragma once

#include <chrono>
#include <functional>

namespace velmora {

// One pending wake-up on the main loop at a time. Main thread only.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;

    // Runs `fire` once from the main loop after `delay`, never inside this
    // call; replaces a wake-up still pending.
    virtual void schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) = 0;
    // Drops the pending wake-up, if any.
    virtual void cancel() = 0;
};

}  // namespace velmora
