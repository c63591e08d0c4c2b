#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace velmora {

// Hands one result to a waiting caller exactly once. A sheet can end by more
// than one path (a refused start, its own end, a closed window), possibly on
// different threads; only the first arrival reaches the caller, later ones
// are dropped.
template <class T>
class ResumeOnce {
public:
    explicit ResumeOnce(std::move_only_function<void(T)> continuation) : continuation_(std::move(continuation)) {}
    ResumeOnce(const ResumeOnce&) = delete;
    ResumeOnce& operator=(const ResumeOnce&) = delete;

    // Runs the continuation with `value` unless an earlier call did; returns
    // whether this call did. The continuation runs outside the lock, on the
    // calling thread.
    bool resume(T value) {
        std::move_only_function<void(T)> continuation;
        {
            std::lock_guard lock(mutex_);
            if (resumed_) {
                return false;
            }
            resumed_ = true;
            continuation = std::move(continuation_);
        }
        if (continuation) {
            continuation(std::move(value));
        }
        return true;
    }

    bool resumed() const {
        std::lock_guard lock(mutex_);
        return resumed_;
    }

private:
    mutable std::mutex mutex_;
    bool resumed_ = false;
    std::move_only_function<void(T)> continuation_;
};

}  // namespace velmora
