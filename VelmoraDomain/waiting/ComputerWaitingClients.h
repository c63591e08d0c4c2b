#pragma once

#include <memory>
#include <stop_token>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/session/DeviceAccessProviding.h"
#include "VelmoraDomain/base/HTTPTransport.h"
#include "VelmoraDomain/waiting/WaitingClientsProviding.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The live provider: asks the computer whether it lists waiting clients, gets
// an access token from the session and fetches the list, replacing a refused
// token once. Immutable; several calls may run at once.
class ComputerWaitingClients : public WaitingClientsProviding {
public:
    ComputerWaitingClients(std::shared_ptr<DeviceAccessProviding> access, WebOrigin control,
                           std::shared_ptr<HTTPTransport> transport, Clock now);

    using WaitingClientsProviding::waitingClients;
    WaitingClients waitingClients(const WebOrigin& computer, std::stop_token stop) override;

private:
    std::shared_ptr<DeviceAccessProviding> access_;
    WebOrigin control_;
    std::shared_ptr<HTTPTransport> transport_;
    Clock now_;
};

}  // namespace velmora
