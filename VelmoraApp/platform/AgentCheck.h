#pragma once

#include <chrono>
#include <functional>

#include "VelmoraApp/platform/AgentProbe.h"
#include "VelmoraApp/platform/AgentProbeContext.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// One "HEAD" of the agent page with the view's cookies and user agent, run
// on a worker thread with libcurl (the web view itself cannot send one).
// Follows no redirect and always verifies TLS. Status 200 calls found(true),
// 404 found(false); a redirect, any other status or a transport failure
// calls nothing. Nothing is stored or logged. Made and destroyed on the main
// thread; destroying it stops the request and drops its answer.
class AgentCheck final : public AgentProbe::Check {
public:
    // An idle limit, connecting included.
    static constexpr std::chrono::seconds timeout{60};

    AgentCheck(Url page, AgentProbeContext context, std::function<void(bool)> found);
    ~AgentCheck() override;
    AgentCheck(const AgentCheck&) = delete;
    AgentCheck& operator=(const AgentCheck&) = delete;

    const Url& page() const { return page_; }

private:
    Url page_;
    LifetimeToken lifetime_;
    MainLoopTask task_;
};

}  // namespace velmora
