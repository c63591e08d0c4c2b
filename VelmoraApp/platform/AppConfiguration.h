#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/session/RuntimeMode.h"

namespace velmora {

// The launch configuration, read once from the bundle information.
struct AppConfiguration {
    RuntimeMode runtimeMode = RuntimeMode::unconfigured();
    std::string appVersion;  // "short (build)", each part "0" when missing
    std::optional<std::string> appGroup;

    // Never fails: missing or mistyped keys fall back as described per field.
    static AppConfiguration fromInfo(const nlohmann::json& info);

    bool operator==(const AppConfiguration&) const = default;
};

}  // namespace velmora
