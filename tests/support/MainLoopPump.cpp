#include "tests/support/MainLoopPump.h"

#include <glib.h>

namespace velmora {

namespace {

// How often a blocked iteration wakes to look at the condition again.
constexpr guint wakeIntervalMs = 5;

gboolean keepWaking(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool MainLoopPump::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        // Another thread owns the loop: pumping from here would be a bug in the test.
        g_error("MainLoopPump: the default main context is owned by another thread");
    }
    GSource* wake = g_timeout_source_new(wakeIntervalMs);
    g_source_set_callback(wake, keepWaking, nullptr, nullptr);
    g_source_set_static_name(wake, "MainLoopPump wake");
    g_source_attach(wake, context);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool held = condition();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, TRUE);
        held = condition();
    }

    g_source_destroy(wake);
    g_source_unref(wake);
    g_main_context_release(context);
    return held;
}

void MainLoopPump::runPending() {
    // Bounded: a source that is always ready (an animation) would never let
    // "nothing left" come.
    GMainContext* context = g_main_context_default();
    for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
    }
}

}  // namespace velmora
