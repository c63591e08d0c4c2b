#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/Date.h"

namespace velmora {

// Strict reading of JSON: every type is checked explicitly (nlohmann's get<>
// would accept true as 1 and truncate 1.5). A required key that is null is an
// error; an optional key that is null is absent; extra keys are ignored.
enum class JsonReadFailure {
    malformed,   // not JSON, or not an object where one was required
    missingKey,  // a required key is absent or null
    wrongType,   // a key holds a value of another type (or out of range)
};

// Parses without exceptions; nullopt for malformed text.
std::optional<nlohmann::json> parseJson(std::string_view text);

// `object` must be a JSON object; anything else reads as malformed.
std::expected<std::string, JsonReadFailure> requiredString(const nlohmann::json& object, std::string_view key);
std::expected<std::optional<std::string>, JsonReadFailure> optionalString(const nlohmann::json& object, std::string_view key);
// Integers: a JSON integer (signed or unsigned) that fits; 1.0, 1.5 and true are wrong types.
std::expected<std::int64_t, JsonReadFailure> requiredInt(const nlohmann::json& object, std::string_view key);
std::expected<std::optional<std::int64_t>, JsonReadFailure> optionalInt(const nlohmann::json& object, std::string_view key);
// Numbers: any JSON integer or float; true is a wrong type.
std::expected<double, JsonReadFailure> requiredNumber(const nlohmann::json& object, std::string_view key);
std::expected<std::optional<double>, JsonReadFailure> optionalNumber(const nlohmann::json& object, std::string_view key);
std::expected<bool, JsonReadFailure> requiredBool(const nlohmann::json& object, std::string_view key);
std::expected<std::optional<bool>, JsonReadFailure> optionalBool(const nlohmann::json& object, std::string_view key);
// Dates are numbers of seconds since 1970.
std::expected<Date, JsonReadFailure> requiredDate(const nlohmann::json& object, std::string_view key);
// Objects and arrays: returns a pointer into `object`.
std::expected<const nlohmann::json*, JsonReadFailure> requiredObject(const nlohmann::json& object, std::string_view key);
std::expected<const nlohmann::json*, JsonReadFailure> requiredArray(const nlohmann::json& object, std::string_view key);
std::expected<const nlohmann::json*, JsonReadFailure> optionalArray(const nlohmann::json& object, std::string_view key);  // nullptr when absent

}  // namespace velmora
