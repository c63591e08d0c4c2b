#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// This device's authorization for one computer, kept as JSON in the keyring.
// Byte strings (std::string) are the system's opaque data.
struct StoredAuthorization {
    static constexpr int currentVersion = 1;

    int v = currentVersion;
    std::string origin;  // the computer's origin as text, without a trailing "/"
    std::string ownerEmail;
    std::string deviceID;
    std::string accessToken;
    std::string refreshToken;
    Date accessExpiresAt;

    static StoredAuthorization make(std::string origin, std::string ownerEmail, std::string deviceID,
                                    std::string accessToken, std::string refreshToken, Date accessExpiresAt);

    // Refuses data that is not the version-1 object with every key, or whose
    // origin is not an https origin.
    static std::optional<StoredAuthorization> decode(std::string_view data);
    std::string encoded() const;

    // Always parses: decode() admits nothing else and the session builds
    // values only from a computer's origin.
    WebOrigin computerOrigin() const;

    bool operator==(const StoredAuthorization&) const = default;
};

VELMORA_REDACTED_DESCRIPTION(StoredAuthorization, "<redacted phone authorization>")

}  // namespace velmora
