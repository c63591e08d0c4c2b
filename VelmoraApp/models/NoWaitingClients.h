#pragma once

#include "VelmoraDomain/waiting/WaitingClientsProviding.h"

namespace velmora {

// The stand-by source of an application without a live configuration: never
// any waiting clients, and no request to find that out.
class NoWaitingClients final : public WaitingClientsProviding {
public:
    using WaitingClientsProviding::waitingClients;
    WaitingClients waitingClients(const WebOrigin& computer, std::stop_token stop) override;
};

}  // namespace velmora
