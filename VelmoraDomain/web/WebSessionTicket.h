#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// One web-session exchange to redeem: the verifier goes into the cookie
// `cookieName`, then `redeemURL` is loaded.
struct WebSessionTicket {
    Url redeemURL;
    std::string cookieName;
    std::string verifier;
    Date expiresAt;

    // The redeem address carrying the page's percent-encoded fragment; the
    // address itself when the fragment is absent, empty or unusable.
    Url redeemURLKeeping(const std::optional<std::string>& fragment) const;

    // base64url(SHA-256(verifier)), without padding.
    static std::string challenge(std::string_view verifier);

    bool operator==(const WebSessionTicket&) const = default;
};

VELMORA_REDACTED_DESCRIPTION(WebSessionTicket, "<redacted web view exchange>")

}  // namespace velmora
