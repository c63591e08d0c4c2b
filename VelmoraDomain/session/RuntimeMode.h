#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/session/LiveConfiguration.h"

namespace velmora {

// Live against a control origin, or unconfigured; decided once at launch.
class RuntimeMode {
public:
    static RuntimeMode live(LiveConfiguration configuration) { return RuntimeMode(std::move(configuration)); }
    static RuntimeMode unconfigured() { return RuntimeMode(std::nullopt); }

    // The launch rule: live only when the configured value is text that names
    // an acceptable control origin; anything else (absent, not text, refused)
    // runs unconfigured.
    static RuntimeMode forConfiguredValue(const nlohmann::json* value);

    bool isLive() const { return configuration_.has_value(); }
    const std::optional<LiveConfiguration>& liveConfiguration() const { return configuration_; }

    bool operator==(const RuntimeMode&) const = default;

private:
    explicit RuntimeMode(std::optional<LiveConfiguration> configuration) : configuration_(std::move(configuration)) {}
    std::optional<LiveConfiguration> configuration_;
};

}  // namespace velmora
