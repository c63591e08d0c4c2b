#pragma once

#include <optional>
#include <string_view>

#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The control origin of a live system: where the owner signs this device in.
struct LiveConfiguration {
    WebOrigin controlOrigin;

    // Accepts only a bare https origin: no user information, query or fragment
    // (even empty ones) and no path but "" or "/".
    static std::optional<LiveConfiguration> make(std::string_view controlOrigin);

    bool operator==(const LiveConfiguration&) const = default;
};

}  // namespace velmora
