/*
 * Lets a review address through only when scheme, user information and origin all pass; otherwise
 * the answer is nullopt, and the address is never repaired.
 */
#include "VelmoraDomain/waiting/WaitingClients.h"

namespace velmora {

std::optional<Url> WaitingClients::reviewLink(std::string_view text, const WebOrigin& computer,
                                              const WebOrigin& control) {
    const auto url = Url::parse(text);
    if (!url || url->scheme() != "https" || url->hasUserInfo()) return std::nullopt;
    const auto origin = WebOrigin::fromURL(*url);
    if (!origin || (*origin != computer && *origin != control)) return std::nullopt;
    return url;
}

}  // namespace velmora
