#pragma once

#include <chrono>
#include <functional>

namespace velmora {

// The GLib source under a one-shot timer on the default main context: one
// pending wake-up at a time, whose handler runs once from the main loop and
// ends the source; cancelling or destroying it drops the handler unrun.
// Main thread only.
class TimerSource {
public:
    TimerSource() = default;
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // The delay as GLib takes it: whole milliseconds, none below zero.
    static unsigned milliseconds(std::chrono::milliseconds delay);

    // A timeout on the monotonic clock; replaces a wake-up still pending.
    void startTimeout(std::chrono::milliseconds delay, std::move_only_function<void()> fire);
    // Fires once the armed timerfd `fd` expires; the source owns `fd` from
    // now on and closes it. Replaces a wake-up still pending.
    void startTimerFd(int fd, std::move_only_function<void()> fire);
    // Drops the pending wake-up, if any.
    void cancel();

private:
    struct Pending;
    static int fired(void* data);

    unsigned source_ = 0;
};

}  // namespace velmora
