#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraDomain/base/Redacted.h"

namespace velmora {

// What an agent probe sends besides its address, taken from the web view
// that asks: the cookies the view holds for the agent page (name and value,
// kept in memory only), the view's user agent, and the authorities the view
// trusts (empty: the system's). Carries the session cookie: prints redacted.
struct AgentProbeContext {
    std::vector<std::pair<std::string, std::string>> cookies;
    std::string userAgent;
    std::filesystem::path caFile;

    AgentProbeContext(std::vector<std::pair<std::string, std::string>> cookies, std::string userAgent,
                      std::filesystem::path caFile = {})
        : cookies(std::move(cookies)), userAgent(std::move(userAgent)), caFile(std::move(caFile)) {}

    bool operator==(const AgentProbeContext&) const = default;
};

VELMORA_REDACTED(AgentProbeContext)

}  // namespace velmora
