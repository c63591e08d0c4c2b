#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

// Enumerations with payloads are stored as an object with exactly one key,
// the case's name, whose value is an object: empty, or holding the payload
// under "_0". Keys that name no case are ignored. Gives the case and its
// object.
template <typename Case, std::size_t N>
std::expected<std::pair<Case, const nlohmann::json*>, JsonReadFailure> singleCase(
    const nlohmann::json& json, const std::array<std::pair<Case, std::string_view>, N>& names) {
    if (!json.is_object()) return std::unexpected(JsonReadFailure::wrongType);
    const nlohmann::json* body = nullptr;
    Case found{};
    std::size_t count = 0;
    for (const auto& [value, name] : names) {
        const auto entry = json.find(std::string(name));
        if (entry == json.end()) continue;
        ++count;
        found = value;
        body = &*entry;
    }
    // Not exactly one case key: a type mismatch.
    if (count != 1) return std::unexpected(JsonReadFailure::wrongType);
    if (!body->is_object()) return std::unexpected(JsonReadFailure::wrongType);
    return std::pair<Case, const nlohmann::json*>{found, body};
}

}  // namespace velmora
