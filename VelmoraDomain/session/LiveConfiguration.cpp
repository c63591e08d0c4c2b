/*
 * Reduces the given text to an https origin, refusing it at the first part that an origin cannot
 * hold.
 */
#include "VelmoraDomain/session/LiveConfiguration.h"

namespace velmora {

std::optional<LiveConfiguration> LiveConfiguration::make(std::string_view controlOrigin) {
    auto components = Url::parseReference(controlOrigin);
    if (!components) return std::nullopt;
    const UrlParts& parts = components->parts();
    // These test presence, not content, so an address ending in a bare "?" is refused.
    if (parts.user || parts.password || parts.query || parts.fragment) return std::nullopt;
    if (!parts.path.empty() && parts.path != "/") return std::nullopt;
    auto address = Url::fromParts(parts);
    if (!address) return std::nullopt;
    auto origin = WebOrigin::fromURL(*address);
    if (!origin || origin->scheme() != "https") return std::nullopt;
    return LiveConfiguration{*origin};
}

}  // namespace velmora
