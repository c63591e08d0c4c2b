#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

// The Thing that the computer made from a sent item.
struct SentThing {
    std::string id;  // may be empty when the computer named none
    std::optional<std::string> name;

    static std::expected<SentThing, JsonReadFailure> fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    bool operator==(const SentThing&) const = default;
};

}  // namespace velmora
