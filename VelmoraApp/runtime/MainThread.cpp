#include "VelmoraApp/runtime/MainThread.h"

#include <cstdio>
#include <cstdlib>

#include <glib.h>
#include <unistd.h>

namespace velmora {

bool isMainThread() {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void assertNotMainThread([[maybe_unused]] std::source_location where) {
#ifndef NDEBUG
    if (isMainThread()) {
        std::fprintf(stderr, "velmora: blocking call on the main thread in %s (%s:%u)\n", where.function_name(),
                     where.file_name(), static_cast<unsigned>(where.line()));
        std::fflush(stderr);
        std::abort();
    }
#endif
}

void assertOnMainThread([[maybe_unused]] std::source_location where) {
#ifndef NDEBUG
    // Nobody owns the loop between its iterations: the first thread is its
    // home then; any other thread is a worker or a library's own.
    if (!isMainThread() && ::gettid() != ::getpid()) {
        std::fprintf(stderr, "velmora: main-thread object used off the main thread in %s (%s:%u)\n",
                     where.function_name(), where.file_name(), static_cast<unsigned>(where.line()));
        std::fflush(stderr);
        std::abort();
    }
#endif
}

}  // namespace velmora
