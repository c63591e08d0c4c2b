#pragma once

#include <stop_token>

#include "VelmoraDomain/waiting/WaitingClients.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The clients waiting for the owner's decision on one computer. Never fails:
// every failure shows as WaitingClients::none(). Blocks; safe from any
// thread, several calls at once. A triggered stop token ends the computer's
// requests early (the answer is then none); it never interrupts the
// session's own work.
class WaitingClientsProviding {
public:
    virtual ~WaitingClientsProviding() = default;

    virtual WaitingClients waitingClients(const WebOrigin& computer, std::stop_token stop) = 0;
    WaitingClients waitingClients(const WebOrigin& computer) { return waitingClients(computer, std::stop_token{}); }
};

}  // namespace velmora
