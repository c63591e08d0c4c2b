#include "VelmoraApp/runtime/MainLoopPost.h"

#include <glib.h>

#include "VelmoraApp/runtime/MainThread.h"

namespace velmora {

namespace {

using Job = std::move_only_function<void()>;

gboolean runJob(gpointer data) {
    auto& job = *static_cast<Job*>(data);
    job();
    return G_SOURCE_REMOVE;
}

// Runs where the source is destroyed: after the job, on the thread that ran
// it. A posted job is never removed from elsewhere.
void destroyJob(gpointer data) {
    assertOnMainThread();
    delete static_cast<Job*>(data);
}

}  // namespace

void postToMainLoop(std::move_only_function<void()> job) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_static_name(source, "velmora main-loop job");
    g_source_set_callback(source, runJob, new Job(std::move(job)), destroyJob);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace velmora
