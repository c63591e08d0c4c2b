#include "VelmoraApp/runtime/MainLoopTimer.h"

#include <algorithm>
#include <limits>

#include <glib.h>

namespace velmora {

struct MainLoopTimer::Pending {
    MainLoopTimer* timer;
    std::move_only_function<void()> fire;
};

MainLoopTimer::~MainLoopTimer() {
    cancel();
}

void MainLoopTimer::schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) {
    cancel();
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0,
                                                               std::numeric_limits<guint>::max());
    auto* pending = new Pending{this, std::move(fire)};
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), &MainLoopTimer::fired, pending,
                                 [](gpointer data) { delete static_cast<Pending*>(data); });
}

void MainLoopTimer::cancel() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

int MainLoopTimer::fired(void* data) {
    auto* pending = static_cast<Pending*>(data);
    // The source ends with this call; the handler may schedule anew.
    pending->timer->source_ = 0;
    auto fire = std::move(pending->fire);
    fire();
    return G_SOURCE_REMOVE;
}

}  // namespace velmora
