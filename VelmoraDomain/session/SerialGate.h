#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace velmora {

// Runs operations one at a time, in the order their `run` calls arrived:
// each caller draws a ticket and waits for its turn, so callers are served
// first come, first served (a bare mutex would let a late caller overtake).
// The operation runs on the caller's thread; `run` blocks until it is done.
// An operation that throws still hands the turn on. There is no timeout and
// no cancellation: an operation, once queued, runs to its end, and one that
// never ends holds back every later one.
class SerialGate {
public:
    SerialGate() = default;
    SerialGate(const SerialGate&) = delete;
    SerialGate& operator=(const SerialGate&) = delete;

    template <typename Operation>
    std::invoke_result_t<Operation&> run(Operation&& operation) {
        Turn turn(*this);
        return operation();
    }

    // Operations handed in and not yet finished: the one running and those
    // waiting behind it.
    std::size_t pending() const;

private:
    // Holds the gate from the moment the turn comes until it is destroyed.
    class Turn {
    public:
        explicit Turn(SerialGate& gate);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        SerialGate& gate_;
    };

    mutable std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace velmora
