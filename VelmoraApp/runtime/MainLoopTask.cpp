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

void MainLoopTask::launchWorker(std::move_only_function<void()> job) {
    ++workers;
    try {
        std::thread([job = std::move(job)]() mutable {
            pthread_setname_np(pthread_self(), "velmora-task");
            job();
            job = nullptr;  // whatever the work captured goes before the count drops
            --workers;
        }).detach();
    } catch (...) {
        --workers;
        throw;
    }
}

}  // namespace velmora
