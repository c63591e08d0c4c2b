#include "VelmoraApp/webview/core/WebSessionExchangeGate.h"

#include <algorithm>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraDomain/base/Uuid.h"

namespace velmora {

void WebSessionExchangeGate::Turn::release() {
    if (auto gate = gate_.lock()) {
        gate->release(id_);
    }
    gate_.reset();
}

std::shared_ptr<WebSessionExchangeGate> WebSessionExchangeGate::make() {
    return std::shared_ptr<WebSessionExchangeGate>(new WebSessionExchangeGate());
}

void WebSessionExchangeGate::deliver(Resume resume, std::shared_ptr<Turn> turn) {
    // Resumed from the loop so that a release made inside a holder's own
    // callback never runs the next holder's work inside it.
    postToMainLoop([resume = std::move(resume), turn = std::move(turn)]() mutable { resume(std::move(turn)); });
}

void WebSessionExchangeGate::turn(std::stop_token stop, Resume resume) {
    auto turn = std::make_shared<Turn>(randomUUID(), weak_from_this());
    if (!holder_) {
        holder_ = turn->id();
        deliver(std::move(resume), std::move(turn));
        return;
    }
    waiting_.push_back(Waiter{turn, std::move(resume), nullptr});
    // The stop may come from any thread and, when already requested, runs
    // inside the constructor: either way the queue is only touched later,
    // from the main loop.
    std::move_only_function<void()> onStop = [gate = weak_from_this(), id = turn->id()] {
        postToMainLoop([gate, id] {
            if (auto alive = gate.lock()) {
                alive->cancel(id);
            }
        });
    };
    waiting_.back().onStop =
        std::make_unique<std::stop_callback<std::move_only_function<void()>>>(std::move(stop), std::move(onStop));
}

void WebSessionExchangeGate::release(const std::string& id) {
    if (holder_ != id) {
        return;
    }
    if (waiting_.empty()) {
        holder_.reset();
        return;
    }
    Waiter next = std::move(waiting_.front());
    waiting_.pop_front();
    // The oldest waiter holds the gate before it resumes, so a turn asked
    // for in between queues behind it.
    holder_ = next.turn->id();
    deliver(std::move(next.resume), std::move(next.turn));
}

void WebSessionExchangeGate::cancel(const std::string& id) {
    auto found = std::find_if(waiting_.begin(), waiting_.end(),
                              [&](const Waiter& waiter) { return waiter.turn->id() == id; });
    if (found == waiting_.end()) {
        return;
    }
    Waiter removed = std::move(*found);
    waiting_.erase(found);
    deliver(std::move(removed.resume), nullptr);
}

}  // namespace velmora
