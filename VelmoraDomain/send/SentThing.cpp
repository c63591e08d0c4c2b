/*
 * Reads and writes a SentThing as a JSON object with a required "id" and an optional "name".
 */
#include "VelmoraDomain/send/SentThing.h"

namespace velmora {

std::expected<SentThing, JsonReadFailure> SentThing::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::unexpected(JsonReadFailure::wrongType);
    auto id = requiredString(json, "id");
    if (!id) return std::unexpected(id.error());
    auto name = optionalString(json, "name");
    if (!name) return std::unexpected(name.error());
    return SentThing{std::move(*id), std::move(*name)};
}

nlohmann::json SentThing::toJSON() const {
    nlohmann::json object = {{"id", id}};
    // An absent name leaves the key out instead of writing null.
    if (name) object["name"] = *name;
    return object;
}

}  // namespace velmora
