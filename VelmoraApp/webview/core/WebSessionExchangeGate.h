#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

// The turnstile of one website data store: web views that share a store
// share its cookie store, so their web-session exchanges (cookie check,
// exchange cookie, redeem load) must not overlap. At most one turn holds the
// gate; waiters are served first come, first served. The gate knows nothing
// of web views, tickets or cookies. Main thread only, except that a waiter's
// stop may be requested from any thread.
//
// Make gates with make(): turns hold their gate weakly.
class WebSessionExchangeGate final : public std::enable_shared_from_this<WebSessionExchangeGate> {
public:
    // One granted or waiting place at a gate.
    class Turn final {
    public:
        Turn(std::string id, std::weak_ptr<WebSessionExchangeGate> gate) : id_(std::move(id)), gate_(std::move(gate)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        const std::string& id() const { return id_; }

        // Gives the gate back when this turn holds it, and forgets the gate,
        // so that a second call does nothing. Dropping a turn releases
        // nothing: every holder calls this.
        void release();

    private:
        std::string id_;
        std::weak_ptr<WebSessionExchangeGate> gate_;
    };

    // Receives the granted turn, or nullptr when the wait was stopped.
    // Always runs from the main loop, never inside the call that decided it.
    // A receiver whose owner is gone must still release a turn it is handed.
    using Resume = std::move_only_function<void(std::shared_ptr<Turn>)>;

    static std::shared_ptr<WebSessionExchangeGate> make();

    WebSessionExchangeGate(const WebSessionExchangeGate&) = delete;
    WebSessionExchangeGate& operator=(const WebSessionExchangeGate&) = delete;

    // Asks for a turn. A free gate is held by the new turn at once, whether
    // or not `stop` was requested. Otherwise the turn queues; a stop
    // requested while it waits (from any thread) takes it out of the queue
    // on the main loop and resumes it with nullptr. A stop that comes after
    // the hand-over changes nothing: the receiver gets its turn and must
    // check for the stop itself.
    void turn(std::stop_token stop, Resume resume);

    // The holder gives the gate to the oldest waiter, or frees it. Any other
    // id changes nothing.
    void release(const std::string& id);
    // Takes a waiting turn out of the queue and resumes it with nullptr; a
    // turn that is no longer waiting is left alone.
    void cancel(const std::string& id);

    const std::optional<std::string>& holder() const { return holder_; }
    std::size_t waitingCount() const { return waiting_.size(); }

private:
    struct Waiter {
        std::shared_ptr<Turn> turn;
        Resume resume;
        // Reports a stop to the main loop; destroyed with the entry.
        std::unique_ptr<std::stop_callback<std::move_only_function<void()>>> onStop;
    };

    WebSessionExchangeGate() = default;
    static void deliver(Resume resume, std::shared_ptr<Turn> turn);

    std::optional<std::string> holder_;
    std::deque<Waiter> waiting_;
};

}  // namespace velmora
