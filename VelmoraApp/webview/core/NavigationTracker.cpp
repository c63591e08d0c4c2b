/*
 * Queues requested loads until their start event, then makes one the current load that later
 * events update. The newest waiting request outranks the current load in `latest()`, so events of
 * a replaced load are still reported but not as latest. Each report is a copy, so later events do
 * not alter it.
 */
#include "VelmoraApp/webview/core/NavigationTracker.h"

#include <algorithm>

namespace velmora {

namespace {

std::string_view withoutFragment(std::string_view address) {
    // Without a '#', `find` gives `npos` and `substr` keeps the whole address.
    return address.substr(0, address.find('#'));
}

}  // namespace

NavigationTracker::Report NavigationTracker::report(const Load& load) const {
    Report result;
    result.id = load.id;
    result.source = load.source;
    result.phase = load.phase;
    result.committed = load.committed;
    result.failed = load.failed;
    result.isLatest = latest() == load.id;
    result.address = load.address;
    return result;
}

NavigationTracker::Report NavigationTracker::request(std::string_view address) {
    Load load;
    load.id = nextId();
    load.address = std::string(address);
    // Only a settled page scrolls: a load in flight would be replaced.
    const bool settled = waiting_.empty() && current_ &&
                         (current_->phase == Phase::committed || current_->phase == Phase::finished);
    // With "/p#x" committed, a request for "/p#y" finishes here, while plain "/p" has no fragment
    // and waits as a real load.
    if (settled && committedAddress_ && address.find('#') != std::string_view::npos &&
        withoutFragment(address) == withoutFragment(*committedAddress_)) {
        committedAddress_ = load.address;
        load.phase = Phase::finished;
        load.committed = true;
        Report result = report(load);
        // This load never enters the queue or `current_`, so `latest()` cannot return its id and
        // the flag is set by hand.
        result.isLatest = true;
        return result;
    }
    waiting_.push_back(load);
    return report(waiting_.back());
}

std::optional<NavigationTracker::Report> NavigationTracker::started(std::string_view address) {
    Load load;
    if (waiting_.empty()) {
        load.id = nextId();
        load.source = Source::page;
    } else {
        auto match = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const Load& request) { return request.address == address; });
        if (match == waiting_.end()) {
            match = std::prev(waiting_.end());
        }
        // Copied before the erase destroys it. With requests 4, 5 and 6 waiting, a start matching
        // 5 drops 4 and leaves 6 waiting, so the report for 5 is not latest.
        load = *match;
        waiting_.erase(waiting_.begin(), std::next(match));
    }
    load.phase = Phase::started;
    load.address = std::string(address);
    current_ = load;
    return report(*current_);
}

std::optional<NavigationTracker::Report> NavigationTracker::redirected(std::string_view address) {
    if (!current_) {
        return std::nullopt;
    }
    current_->address = std::string(address);
    return report(*current_);
}

std::optional<NavigationTracker::Report> NavigationTracker::committed(std::string_view address) {
    if (!current_) {
        return std::nullopt;
    }
    current_->address = std::string(address);
    current_->phase = Phase::committed;
    current_->committed = true;
    // Kept apart from `current_`, so it outlasts later loads that start or fail without
    // committing.
    committedAddress_ = current_->address;
    return report(*current_);
}

std::optional<NavigationTracker::Report> NavigationTracker::failed() {
    if (!current_) {
        return std::nullopt;
    }
    current_->phase = Phase::failed;
    current_->failed = true;
    return report(*current_);
}

std::optional<NavigationTracker::Report> NavigationTracker::finished() {
    if (!current_) {
        return std::nullopt;
    }
    // Only the phase changes: a finish after a failure still carries `failed`, which tells it from
    // a success.
    current_->phase = Phase::finished;
    return report(*current_);
}

std::optional<NavigationTracker::Id> NavigationTracker::latest() const {
    if (!waiting_.empty()) {
        return waiting_.back().id;
    }
    if (current_) {
        return current_->id;
    }
    return std::nullopt;
}

bool NavigationTracker::isWaiting(Id id) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Load& load) { return load.id == id; });
}

std::optional<NavigationTracker::Report> NavigationTracker::current() const {
    if (!current_) {
        return std::nullopt;
    }
    return report(*current_);
}

}  // namespace velmora
