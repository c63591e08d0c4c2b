/*
 * Creates one AgentCheck per probe; its constructor starts the request, and the caller ends it by
 * destroying the returned pointer.
 */
#include "VelmoraApp/platform/CurlAgentProbe.h"

#include "VelmoraApp/platform/AgentCheck.h"

namespace velmora {

std::unique_ptr<AgentProbe::Check> CurlAgentProbe::start(Url page, AgentProbeContext context,
                                                         std::function<void(bool)> found) {
    return std::make_unique<AgentCheck>(std::move(page), std::move(context), std::move(found));
}

}  // namespace velmora
