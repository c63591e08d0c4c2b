#pragma once

#include "VelmoraApp/platform/AgentProbe.h"

namespace velmora {

// The application's agent probe: an AgentCheck per probe.
class CurlAgentProbe final : public AgentProbe {
public:
    std::unique_ptr<Check> start(Url page, AgentProbeContext context, std::function<void(bool)> found) override;
};

}  // namespace velmora
