/*
 * Forwards to one TimerSource, whose start drops the earlier wake-up before arming the next.
 */
#include "VelmoraApp/runtime/MainLoopTimer.h"

namespace velmora {

void MainLoopTimer::schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) {
    source_.startTimeout(delay, std::move(fire));
}

void MainLoopTimer::cancel() {
    source_.cancel();
}

}  // namespace velmora
