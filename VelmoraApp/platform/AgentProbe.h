#pragma once

#include <functional>
#include <memory>

#include "VelmoraApp/platform/AgentProbeContext.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// Asks the computer whether it offers the agent page, for the Home tab.
// Main thread only.
class AgentProbe {
public:
    // One probe in flight. Its answer is dropped once this is destroyed.
    class Check {
    public:
        virtual ~Check() = default;
    };

    virtual ~AgentProbe() = default;

    // Probes `page` at once. `found` runs on the main loop, never inside this
    // call and at most once: true when the page is there, false when the
    // computer says it is not; not at all for any other outcome.
    virtual std::unique_ptr<Check> start(Url page, AgentProbeContext context, std::function<void(bool)> found) = 0;
};

}  // namespace velmora
