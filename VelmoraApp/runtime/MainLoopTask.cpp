#include "VelmoraApp/runtime/MainLoopTask.h"

#include <atomic>
#include <pthread.h>
#include <thread>

namespace velmora {

namespace {

std::atomic<std::size_t> workers{0};

}  // namespace

void MainLoopTask::cancel() const {
    if (state_) {
        state_->stop.request_stop();
    }
}

bool MainLoopTask::isCancelled() const {
    return state_ && state_->stop.stop_requested();
}

bool MainLoopTask::isFinished() const {
    return state_ && state_->finished;
}

std::stop_source MainLoopTask::stopSource() const {
    return state_ ? state_->stop : std::stop_source(std::nostopstate);
}

std::size_t MainLoopTask::runningWorkers() {
    return workers.load();
}

void MainLoopTask::launchWorker(std::unique_ptr<Job> job) {
    ++workers;
    try {
        std::thread([job = std::move(job)]() mutable {
            pthread_setname_np(pthread_self(), "velmora-task");
            job->run();
            // The whole job goes: what the work, its result and the delivery
            // hold may be the last reference to a main-thread object, and
            // the owner may be gone, so the main loop releases it, not this
            // thread, whether it delivers or not.
            postToMainLoop([job = std::move(job)] { job->finish(); });
            --workers;
        }).detach();
    } catch (...) {
        --workers;
        throw;
    }
}

}  // namespace velmora
