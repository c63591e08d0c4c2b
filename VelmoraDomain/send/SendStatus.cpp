/*
 * Translates a status to and from JSON, written as an object whose one key is the case's name and
 * whose body holds the payload, if there is one, under "_0". Reading goes from decode through
 * fromJSON, which lets the payload's type read its own part; writing goes from encoded through
 * toJSON. Both directions share one name table, and the first failure met while reading is
 * returned.
 */
#include "VelmoraDomain/send/SendStatus.h"

#include <array>

#include "VelmoraDomain/base/JSONEncoder.h"
#include "VelmoraDomain/send/SendCaseJson.h"

namespace velmora {

namespace {
// Needs a row for each case: toText writes a case without one as "saved", which would then stand
// for a different status.
constexpr std::array<std::pair<SendStatus::Case, std::string_view>, 4> caseNames{{
    {SendStatus::Case::saved, "saved"},
    {SendStatus::Case::importing, "importing"},
    {SendStatus::Case::received, "received"},
    {SendStatus::Case::failed, "failed"},
}};
}  // namespace

std::string_view toText(SendStatus::Case kind) {
    for (const auto& [value, name] : caseNames) {
        if (value == kind) return name;
    }
    return "saved";
}

std::expected<SendStatus, JsonReadFailure> SendStatus::fromJSON(const nlohmann::json& json) {
    auto found = singleCase(json, caseNames);
    if (!found) return std::unexpected(found.error());
    const auto& [kind, body] = *found;
    switch (kind) {
        case Case::saved:
            return saved();
        case Case::importing:
            return importing();
        case Case::received: {
            auto payload = requiredObject(*body, "_0");
            if (!payload) return std::unexpected(payload.error());
            auto thing = SentThing::fromJSON(**payload);
            if (!thing) return std::unexpected(thing.error());
            return received(std::move(*thing));
        }
        case Case::failed: {
            auto payload = requiredObject(*body, "_0");
            if (!payload) return std::unexpected(payload.error());
            auto failure = SendFailure::fromJSON(**payload);
            if (!failure) return std::unexpected(failure.error());
            return failed(std::move(*failure));
        }
    }
    return std::unexpected(JsonReadFailure::wrongType);
}

std::expected<SendStatus, JsonReadFailure> SendStatus::decode(std::string_view data) {
    auto json = parseJson(data);
    // Text that does not parse counts as malformed, whatever parseJson reported; JSON of the wrong
    // shape keeps the error from fromJSON.
    if (!json) return std::unexpected(JsonReadFailure::malformed);
    return fromJSON(*json);
}

nlohmann::json SendStatus::toJSON() const {
    nlohmann::json body = nlohmann::json::object();
    // At most one of the two pointers is set, so "_0" is written once or not at all: {"importing":
    // {}} or {"received": {"_0": {"id": "a1"}}}.
    if (const SentThing* sent = thing()) body["_0"] = sent->toJSON();
    if (const SendFailure* reason = failure()) body["_0"] = reason->toJSON();
    return {{std::string(toText(kind())), std::move(body)}};
}

std::string SendStatus::encoded() const { return makeJSONEncoder().encode(toJSON()); }

std::ostream& operator<<(std::ostream& out, const SendStatus& status) { return out << status.encoded(); }

}  // namespace velmora
