/*
 * Turns the outbox's destination into JSON text and back, and derives the computer's origin and
 * host from the stored origin text. Decoding runs from text through parseJson to fromJSON, which
 * stops at the first key it cannot read. The origin stays plain text until computer() parses it,
 * so a record with an unusable origin can still be read and written back.
 */
#include "VelmoraDomain/send/SendDestination.h"

#include "VelmoraDomain/base/JSONEncoder.h"

namespace velmora {

SendDestination SendDestination::make(const WebOrigin& origin, bool receivesFiles, std::int64_t maxBytes) {
    return SendDestination{1, origin.text(), receivesFiles, maxBytes};
}

std::optional<WebOrigin> SendDestination::computer() const {
    auto parsed = WebOrigin::parse(origin);
    if (!parsed || parsed->scheme() != "https") return std::nullopt;
    return parsed;
}

std::string SendDestination::hostname() const {
    if (auto origin = computer()) return origin->host();
    return origin;
}

std::expected<SendDestination, JsonReadFailure> SendDestination::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::unexpected(JsonReadFailure::malformed);
    auto v = requiredInt(json, "v");
    if (!v) return std::unexpected(v.error());
    auto origin = requiredString(json, "origin");
    if (!origin) return std::unexpected(origin.error());
    auto receivesFiles = requiredBool(json, "receivesFiles");
    if (!receivesFiles) return std::unexpected(receivesFiles.error());
    auto maxBytes = requiredInt(json, "maxBytes");
    if (!maxBytes) return std::unexpected(maxBytes.error());
    return SendDestination{*v, std::move(*origin), *receivesFiles, *maxBytes};
}

std::expected<SendDestination, JsonReadFailure> SendDestination::decode(std::string_view data) {
    auto json = parseJson(data);
    // Text that does not parse fails as malformed, just like JSON that is not an object.
    if (!json) return std::unexpected(JsonReadFailure::malformed);
    return fromJSON(*json);
}

nlohmann::json SendDestination::toJSON() const {
    return {{"v", v}, {"origin", origin}, {"receivesFiles", receivesFiles}, {"maxBytes", maxBytes}};
}

std::string SendDestination::encoded() const { return makeJSONEncoder().encode(toJSON()); }

std::ostream& operator<<(std::ostream& out, const SendDestination& destination) {
    return out << destination.encoded();
}

}  // namespace velmora
