#pragma once

#include <functional>

namespace velmora {

// Queues `job` on the default main context. It runs there, after the jobs
// queued before it, and never in the calling thread, even when no thread is
// iterating the loop at the moment (g_main_context_invoke would then run it
// at once in the caller). Safe to call from any thread. The job and what it
// captured are released on the main loop too, once it has run; a job that
// never runs (the loop has stopped for good) is never released, on no thread.
void postToMainLoop(std::move_only_function<void()> job);

}  // namespace velmora
