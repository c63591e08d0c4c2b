/*
 * Keeps an ordered list of strings that several threads may add to, with one mutex taken for each
 * append, copy and count.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// What happened, in order, on whichever thread.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy, so callers can go through it unlocked while other threads keep adding.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(const std::string& event) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::ranges::count(events_, event));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace velmora
