#pragma once

#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/runtime/TimerSource.h"

namespace velmora {

// A OneShotTimer on the default GLib main context (a timeout source on the
// monotonic clock). Destroying it cancels what is pending.
class MainLoopTimer final : public OneShotTimer {
public:
    MainLoopTimer() = default;
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;

    void schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) override;
    void cancel() override;

private:
    TimerSource source_;
};

}  // namespace velmora
