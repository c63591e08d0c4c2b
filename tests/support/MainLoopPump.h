#pragma once

#include <chrono>
#include <functional>

namespace velmora {

// Runs the real GLib main loop (iterations of the default main context) in
// a test, as the application's loop would: results that worker threads post
// there are delivered, timers fire, windows draw.
class MainLoopPump {
public:
    static constexpr std::chrono::milliseconds defaultLimit{10000};

    // Iterates until `condition` holds or `limit` has passed; returns whether
    // it held. The condition is checked after each iteration and at least
    // every few milliseconds, so it may also watch state outside the loop
    // (a worker thread's progress).
    static bool runUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = defaultLimit);

    // Runs whatever is ready now, without waiting for anything new.
    static void runPending();
};

}  // namespace velmora
