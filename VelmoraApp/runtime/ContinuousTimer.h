#pragma once

#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/runtime/TimerSource.h"

namespace velmora {

// A OneShotTimer on the default GLib main context that keeps counting while
// the machine sleeps (CLOCK_BOOTTIME through a timerfd): a wake-up that fell
// due during a suspend runs as soon as the machine resumes. GLib's own
// timeouts run on the monotonic clock, which stands still in a suspend.
// Destroying it cancels what is pending. Main thread only.
class ContinuousTimer final : public OneShotTimer {
public:
    ContinuousTimer() = default;
    ContinuousTimer(const ContinuousTimer&) = delete;
    ContinuousTimer& operator=(const ContinuousTimer&) = delete;

    void schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) override;
    void cancel() override;

private:
    TimerSource source_;
};

}  // namespace velmora
