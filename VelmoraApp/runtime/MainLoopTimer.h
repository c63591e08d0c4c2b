#pragma once

#include <memory>

#include "VelmoraApp/runtime/OneShotTimer.h"

namespace velmora {

// A OneShotTimer on the default GLib main context (a timeout source on the
// monotonic clock). Destroying it cancels what is pending.
class MainLoopTimer final : public OneShotTimer {
public:
    MainLoopTimer() = default;
    ~MainLoopTimer() override;
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;

    void schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) override;
    void cancel() override;

private:
    struct Pending;
    static int fired(void* data);

    unsigned source_ = 0;
};

}  // namespace velmora
