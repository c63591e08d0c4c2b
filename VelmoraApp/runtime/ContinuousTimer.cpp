#include "VelmoraApp/runtime/ContinuousTimer.h"

#include <sys/timerfd.h>

namespace velmora {

void ContinuousTimer::schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) {
    cancel();
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Without a boot-time timer the wake-up comes late after a suspend;
        // callers re-read their clock when it comes.
        source_.startTimeout(delay, std::move(fire));
        return;
    }
    const auto ms = TimerSource::milliseconds(delay);
    itimerspec when{};
    // A zero expiry would disarm the timer: the shortest wait is 1 ns.
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
    if (ms == 0) {
        when.it_value.tv_nsec = 1;
    }
    timerfd_settime(fd, 0, &when, nullptr);
    source_.startTimerFd(fd, std::move(fire));
}

void ContinuousTimer::cancel() {
    source_.cancel();
}

}  // namespace velmora
