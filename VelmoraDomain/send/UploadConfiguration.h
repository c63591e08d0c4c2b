#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

// The upload keys of the computer's configuration document; the document's
// other keys belong to other readers and are ignored here.
struct UploadConfiguration {
    std::string issuer;
    std::optional<std::string> uploadEndpoint;
    std::optional<std::int64_t> uploadMaxBytes;

    // "issuer" (text, required), "upload_endpoint" (text, optional) and
    // "upload_max_bytes" (integer, optional); a null optional key is absent.
    static std::expected<UploadConfiguration, JsonReadFailure> decode(std::string_view data);

    bool operator==(const UploadConfiguration&) const = default;
};

}  // namespace velmora
