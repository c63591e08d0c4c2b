/*
 * Attaches a page fragment to the redeem address, falling back to the plain address when that
 * fails, and derives the challenge from the verifier.
 */
#include "VelmoraDomain/web/WebSessionTicket.h"

#include "VelmoraDomain/base/Crypto.h"

namespace velmora {

Url WebSessionTicket::redeemURLKeeping(const std::optional<std::string>& fragment) const {
    if (!fragment || fragment->empty()) return redeemURL;
    auto kept = redeemURL.withFragment(*fragment);
    return kept ? *kept : redeemURL;
}

std::string WebSessionTicket::challenge(std::string_view verifier) { return s256Challenge(verifier); }

}  // namespace velmora
