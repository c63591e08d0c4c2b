#include "VelmoraDomain/session/SerialGate.h"

namespace velmora {

SerialGate::Turn::Turn(SerialGate& gate) : gate_(gate) {
    std::unique_lock lock(gate_.mutex_);
    const std::uint64_t ticket = gate_.nextTicket_++;
    gate_.turnChanged_.wait(lock, [&] { return gate_.serving_ == ticket; });
}

SerialGate::Turn::~Turn() {
    {
        std::lock_guard lock(gate_.mutex_);
        ++gate_.serving_;
    }
    // Every waiter checks whether the new number is its own.
    gate_.turnChanged_.notify_all();
}

std::size_t SerialGate::pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(nextTicket_ - serving_);
}

}  // namespace velmora
