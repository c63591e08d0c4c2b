/*
 * Reads typed values out of JSON by key and reports a mismatch as an error value instead of
 * throwing or converting. A key lookup first settles whether the value is there, then a converter
 * checks its exact type, and the typed readers pair one lookup with one converter. Readers for
 * objects and arrays hand back pointers into the caller's JSON, so nested data is read by passing
 * such a pointer's target to the next reader. Nothing is stored between calls.
 */
#include "VelmoraDomain/base/StrictJson.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

using Json = nlohmann::json;

// The value under `key`: nullptr when absent or null. Fails only when
// `object` is not an object.
std::expected<const Json*, JsonReadFailure> lookUp(const Json& object, std::string_view key) {
    // Without this test, find() on an array or number would simply find nothing, and a wrong outer
    // type would pass for an absent key.
    if (!object.is_object()) return std::unexpected(JsonReadFailure::malformed);
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) return nullptr;
    // Points into `object`, so it holds only while that JSON lives and the entry is not changed.
    return &*found;
}

// A failure from lookUp passes through unchanged; only a successful nullptr becomes missingKey.
// After success the pointer can be dereferenced without another check.
std::expected<const Json*, JsonReadFailure> lookUpRequired(const Json& object, std::string_view key) {
    auto value = lookUp(object, key);
    if (value && *value == nullptr) return std::unexpected(JsonReadFailure::missingKey);
    return value;
}

std::expected<std::int64_t, JsonReadFailure> asInt(const Json& value) {
    // The unsigned case must come first: is_number_integer() is also true for unsigned values, and
    // reading 9223372036854775808 as signed would turn it negative. That number is refused here,
    // while 9223372036854775807 still fits.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(JsonReadFailure::wrongType);
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected(JsonReadFailure::wrongType);
}

// Integers are widened to double, so above 2^53 neighbours can merge: 9007199254740993 becomes
// 9007199254740992. Unsigned is tested before signed for the same reason as in asInt.
std::expected<double, JsonReadFailure> asNumber(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    // "1e999" parses as infinity: out of range.
    if (value.is_number_float() && std::isfinite(value.get<double>())) return value.get<double>();
    return std::unexpected(JsonReadFailure::wrongType);
}

std::expected<std::string, JsonReadFailure> asString(const Json& value) {
    if (!value.is_string()) return std::unexpected(JsonReadFailure::wrongType);
    return value.get<std::string>();
}

std::expected<bool, JsonReadFailure> asBool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(JsonReadFailure::wrongType);
    return value.get<bool>();
}

// T appears only in the result, so callers must name it. `convert` runs only on a value that is
// present and not null.
template <typename T, typename Convert>
std::expected<T, JsonReadFailure> readRequired(const Json& object, std::string_view key, Convert convert) {
    const auto value = lookUpRequired(object, key);
    if (!value) return std::unexpected(value.error());
    return convert(**value);
}

// Keeps three outcomes apart: an error, an empty optional for an absent or null key, and a value.
// With asInt, {"n":null} gives the empty optional, but {"n":"x"} gives wrongType, so a bad value
// is not mistaken for a missing one.
template <typename T, typename Convert>
std::expected<std::optional<T>, JsonReadFailure> readOptional(const Json& object, std::string_view key, Convert convert) {
    const auto value = lookUp(object, key);
    if (!value) return std::unexpected(value.error());
    if (*value == nullptr) return std::optional<T>{};
    const std::expected<T, JsonReadFailure> converted = convert(**value);
    if (!converted) return std::unexpected(converted.error());
    return std::optional<T>{*converted};
}

}  // namespace

// The last argument turns exceptions off, and a syntax error then yields a discarded value. Any
// JSON type may come back, even a bare 3 or null; the readers report those as malformed once a key
// is looked up.
std::optional<nlohmann::json> parseJson(std::string_view text) {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::expected<std::string, JsonReadFailure> requiredString(const nlohmann::json& object, std::string_view key) {
    return readRequired<std::string>(object, key, asString);
}

std::expected<std::optional<std::string>, JsonReadFailure> optionalString(const nlohmann::json& object, std::string_view key) {
    return readOptional<std::string>(object, key, asString);
}

std::expected<std::int64_t, JsonReadFailure> requiredInt(const nlohmann::json& object, std::string_view key) {
    return readRequired<std::int64_t>(object, key, asInt);
}

std::expected<std::optional<std::int64_t>, JsonReadFailure> optionalInt(const nlohmann::json& object, std::string_view key) {
    return readOptional<std::int64_t>(object, key, asInt);
}

std::expected<double, JsonReadFailure> requiredNumber(const nlohmann::json& object, std::string_view key) {
    return readRequired<double>(object, key, asNumber);
}

std::expected<std::optional<double>, JsonReadFailure> optionalNumber(const nlohmann::json& object, std::string_view key) {
    return readOptional<double>(object, key, asNumber);
}

std::expected<bool, JsonReadFailure> requiredBool(const nlohmann::json& object, std::string_view key) {
    return readRequired<bool>(object, key, asBool);
}

std::expected<std::optional<bool>, JsonReadFailure> optionalBool(const nlohmann::json& object, std::string_view key) {
    return readOptional<bool>(object, key, asBool);
}

// Goes through requiredNumber, so fractions of a second are kept and negative values, before 1970,
// are accepted.
std::expected<Date, JsonReadFailure> requiredDate(const nlohmann::json& object, std::string_view key) {
    const auto seconds = requiredNumber(object, key);
    if (!seconds) return std::unexpected(seconds.error());
    return Date{*seconds};
}

std::expected<const nlohmann::json*, JsonReadFailure> requiredObject(const nlohmann::json& object, std::string_view key) {
    const auto value = lookUpRequired(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_object()) return std::unexpected(JsonReadFailure::wrongType);
    return *value;
}

std::expected<const nlohmann::json*, JsonReadFailure> requiredArray(const nlohmann::json& object, std::string_view key) {
    const auto value = lookUpRequired(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(JsonReadFailure::wrongType);
    return *value;
}

std::expected<const nlohmann::json*, JsonReadFailure> optionalArray(const nlohmann::json& object, std::string_view key) {
    const auto value = lookUp(object, key);
    if (!value) return std::unexpected(value.error());
    // The null test guards the dereference. A caller can still tell an absent key (nullptr) from
    // an empty array (a pointer to []).
    if (*value != nullptr && !(*value)->is_array()) return std::unexpected(JsonReadFailure::wrongType);
    return *value;
}

}  // namespace velmora
