#pragma once

#include <memory>

#include "VelmoraDomain/send/ComputerSending.h"
#include "VelmoraDomain/send/SendOutboxStore.h"

namespace velmora {

// What the outbox needs to send: the shared container's outbox and the
// sender. Present only when the application can send.
struct SendEnvironment {
    SendOutboxStore store;
    std::shared_ptr<ComputerSending> sender;

    SendEnvironment(SendOutboxStore store, std::shared_ptr<ComputerSending> sender)
        : store(std::move(store)), sender(std::move(sender)) {}
};

}  // namespace velmora
