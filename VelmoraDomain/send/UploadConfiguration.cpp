/*
 * Reads the upload keys out of a configuration document, stopping at the first key that cannot be
 * read and passing on that key's failure.
 */
#include "VelmoraDomain/send/UploadConfiguration.h"

namespace velmora {

std::expected<UploadConfiguration, JsonReadFailure> UploadConfiguration::decode(std::string_view data) {
    auto json = parseJson(data);
    // Broken JSON and valid JSON that is not an object, such as a list, are both malformed.
    if (!json || !json->is_object()) return std::unexpected(JsonReadFailure::malformed);
    auto issuer = requiredString(*json, "issuer");
    if (!issuer) return std::unexpected(issuer.error());
    auto endpoint = optionalString(*json, "upload_endpoint");
    if (!endpoint) return std::unexpected(endpoint.error());
    auto maxBytes = optionalInt(*json, "upload_max_bytes");
    if (!maxBytes) return std::unexpected(maxBytes.error());
    return UploadConfiguration{std::move(*issuer), std::move(*endpoint), *maxBytes};
}

}  // namespace velmora
