/*
 * Each start cancels the old source, then gives GLib a heap-allocated Pending that the source's
 * destroy notify deletes, whether the source fired or was removed. Both kinds of source end in
 * fired(), which clears source_ before running the handler, so a zero id means nothing is pending.
 */
#include "VelmoraApp/runtime/TimerSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

namespace velmora {

struct TimerSource::Pending {
    TimerSource* owner;
    std::move_only_function<void()> fire;
    int fd = -1;

    // A plain timeout leaves fd at -1, so only a timerfd is closed here.
    ~Pending() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

TimerSource::~TimerSource() {
    cancel();
}

// A delay of -5 ms becomes 0, and one above guint's maximum becomes that maximum instead of
// wrapping.
unsigned TimerSource::milliseconds(std::chrono::milliseconds delay) {
    return static_cast<unsigned>(
        std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<guint>::max()));
}

void TimerSource::startTimeout(std::chrono::milliseconds delay, std::move_only_function<void()> fire) {
    cancel();
    auto* pending = new Pending{this, std::move(fire)};
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(delay), &TimerSource::fired, pending,
                                 [](gpointer data) { delete static_cast<Pending*>(data); });
}

void TimerSource::startTimerFd(int fd, std::move_only_function<void()> fire) {
    cancel();
    auto* pending = new Pending{this, std::move(fire), fd};
    source_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            std::uint64_t expirations = 0;
            if (read(fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN) {
                return G_SOURCE_CONTINUE;  // woken without an expiry
            }
            return TimerSource::fired(data);
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void TimerSource::cancel() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

int TimerSource::fired(void* data) {
    auto* pending = static_cast<Pending*>(data);
    // The source ends with this call; the handler may schedule anew.
    pending->owner->source_ = 0;
    auto fire = std::move(pending->fire);
    // Neither the owner nor pending is touched after this call, so the handler may destroy the
    // owner.
    fire();
    return G_SOURCE_REMOVE;
}

}  // namespace velmora
