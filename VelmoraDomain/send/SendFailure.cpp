/*
 * Stores a failure as an object with one key, the case's name, and reads it back. The name table
 * drives both directions, with singleCase doing the lookup on reading, while hasText decides for
 * both whether a text goes along under "_0".
 */
#include "VelmoraDomain/send/SendFailure.h"

#include <array>
#include <optional>

#include "VelmoraDomain/send/SendCaseJson.h"

namespace velmora {

namespace {
constexpr std::array<std::pair<SendFailure::Case, std::string_view>, 11> caseNames{{
    {SendFailure::Case::unreachable, "unreachable"},
    {SendFailure::Case::busy, "busy"},
    {SendFailure::Case::signedOut, "signedOut"},
    {SendFailure::Case::unsupported, "unsupported"},
    {SendFailure::Case::otherComputer, "otherComputer"},
    {SendFailure::Case::damaged, "damaged"},
    {SendFailure::Case::refused, "refused"},
    {SendFailure::Case::notImported, "notImported"},
    {SendFailure::Case::alreadyThere, "alreadyThere"},
    {SendFailure::Case::unconfirmed, "unconfirmed"},
    {SendFailure::Case::keyringFailed, "keyringFailed"},
}};
}  // namespace

std::string_view toText(SendFailure::Case kind) {
    for (const auto& [value, name] : caseNames) {
        if (value == kind) return name;
    }
    return "unreachable";
}

// A case added here must have a string under "_0" to be read, so records stored without one would
// then fail.
bool SendFailure::hasText(Case kind) {
    return kind == Case::refused || kind == Case::notImported || kind == Case::alreadyThere;
}

std::expected<SendFailure, JsonReadFailure> SendFailure::fromJSON(const nlohmann::json& json) {
    auto found = singleCase(json, caseNames);
    if (!found) return std::unexpected(found.error());
    const auto& [kind, body] = *found;
    // A "_0" beside a case without text is ignored: {"busy":{"_0":"x"}} reads as plain busy, while
    // {"refused":{"_0":"x"}} keeps "x".
    if (!hasText(kind)) return SendFailure(kind, {});
    auto text = requiredString(*body, "_0");
    if (!text) return std::unexpected(text.error());
    return SendFailure(kind, std::move(*text));
}

nlohmann::json SendFailure::toJSON() const {
    nlohmann::json body = nlohmann::json::object();
    if (hasText(kind_)) body["_0"] = text_;
    return {{std::string(toText(kind_)), std::move(body)}};
}

}  // namespace velmora
