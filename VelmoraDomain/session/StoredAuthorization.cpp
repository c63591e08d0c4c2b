/*
 * Carries one computer's authorization between memory and the JSON text kept for it. encoded()
 * writes the fields under the keys that decode() reads back, and decode() passes what it accepted
 * to make(), which stamps the current version. A new field therefore has to enter make(),
 * encoded() and decode() together, or a value would not survive the round trip.
 */
#include "VelmoraDomain/session/StoredAuthorization.h"

#include <cstdlib>

#include "VelmoraDomain/base/JSONEncoder.h"
#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

StoredAuthorization StoredAuthorization::make(std::string origin, std::string ownerEmail, std::string deviceID,
                                              std::string accessToken, std::string refreshToken,
                                              Date accessExpiresAt) {
    // Filled by position, so this order must follow the declaration order in the struct: two
    // strings swapped here would still compile.
    return StoredAuthorization{currentVersion,          std::move(origin),       std::move(ownerEmail),
                               std::move(deviceID),     std::move(accessToken),  std::move(refreshToken),
                               accessExpiresAt};
}

std::optional<StoredAuthorization> StoredAuthorization::decode(std::string_view data) {
    auto json = parseJson(data);
    if (!json || !json->is_object()) return std::nullopt;
    auto v = requiredInt(*json, "v");
    auto origin = requiredString(*json, "origin");
    auto ownerEmail = requiredString(*json, "ownerEmail");
    auto deviceID = requiredString(*json, "deviceID");
    auto accessToken = requiredString(*json, "accessToken");
    auto refreshToken = requiredString(*json, "refreshToken");
    auto accessExpiresAt = requiredDate(*json, "accessExpiresAt");
    if (!v || !origin || !ownerEmail || !deviceID || !accessToken || !refreshToken || !accessExpiresAt) {
        return std::nullopt;
    }
    // A version 2 object that holds every key is refused here, with the same nullopt as broken
    // JSON.
    if (*v != currentVersion) return std::nullopt;
    // Parsed only as a check: the text is stored as it came, and computerOrigin() parses it again
    // on each call.
    auto parsedOrigin = WebOrigin::parse(*origin);
    if (!parsedOrigin || parsedOrigin->scheme() != "https") return std::nullopt;
    return make(std::move(*origin), std::move(*ownerEmail), std::move(*deviceID), std::move(*accessToken),
                std::move(*refreshToken), *accessExpiresAt);
}

std::string StoredAuthorization::encoded() const {
    const JSONEncoder encoder = makeJSONEncoder();
    nlohmann::json object = {
        {"v", v},
        {"origin", origin},
        {"ownerEmail", ownerEmail},
        {"deviceID", deviceID},
        {"accessToken", accessToken},
        {"refreshToken", refreshToken},
        {"accessExpiresAt", encoder.date(accessExpiresAt)},
    };
    return encoder.encode(object);
}

WebOrigin StoredAuthorization::computerOrigin() const {
    auto parsed = WebOrigin::parse(origin);
    if (!parsed) std::abort();  // an invariant of every value the system builds or admits
    return *parsed;
}

}  // namespace velmora
