#include "VelmoraApp/runtime/ContinuousTimer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <glib-unix.h>
#include <glib.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace velmora {

struct ContinuousTimer::Pending {
    ContinuousTimer* timer;
    std::move_only_function<void()> fire;
    int fd = -1;

    ~Pending() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

ContinuousTimer::~ContinuousTimer() {
    cancel();
}

void ContinuousTimer::schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) {
    cancel();
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<guint>::max());
    auto* pending = new Pending{this, std::move(fire)};
    const auto destroy = [](gpointer data) { delete static_cast<Pending*>(data); };

    pending->fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pending->fd < 0) {
        // Without a boot-time timer the wake-up comes late after a suspend;
        // callers re-read their clock when it comes.
        source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), &ContinuousTimer::timedOut, pending,
                                     destroy);
        return;
    }
    itimerspec when{};
    // A zero expiry would disarm the timer: the shortest wait is 1 ns.
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
    if (ms == 0) {
        when.it_value.tv_nsec = 1;
    }
    timerfd_settime(pending->fd, 0, &when, nullptr);
    source_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, pending->fd, G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean { return ContinuousTimer::fired(fd, data); }, pending,
        destroy);
}

void ContinuousTimer::cancel() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

int ContinuousTimer::fired(int fd, void* data) {
    std::uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN) {
        return G_SOURCE_CONTINUE;  // woken without an expiry
    }
    return timedOut(data);
}

int ContinuousTimer::timedOut(void* data) {
    auto* pending = static_cast<Pending*>(data);
    // The source ends with this call; the handler may schedule anew.
    pending->timer->source_ = 0;
    auto fire = std::move(pending->fire);
    fire();
    return G_SOURCE_REMOVE;
}

}  // namespace velmora
