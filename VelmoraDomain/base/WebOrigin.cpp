/*
 * Reduces an http or https address to scheme, host and port, and turns those three back into an
 * address or text. Parsing text goes through Url and then fromURL, so both ways in apply the same
 * checks. Text and stream output both start from the address that url() assembles.
 */
#include "VelmoraDomain/base/WebOrigin.h"

#include <cstdlib>
#include <ostream>

namespace velmora {

std::optional<WebOrigin> WebOrigin::fromURL(const Url& url) {
    auto scheme = url.scheme();
    if (!scheme || (*scheme != "https" && *scheme != "http")) return std::nullopt;
    auto host = url.host();
    if (!host || host->empty()) return std::nullopt;
    long port = url.port() ? *url.port() : (*scheme == "https" ? 443 : 80);
    return WebOrigin(std::move(*scheme), std::move(*host), port);
}

std::optional<WebOrigin> WebOrigin::parse(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return std::nullopt;
    return fromURL(*url);
}

Url WebOrigin::url() const {
    UrlParts parts;
    parts.scheme = scheme_;
    // Sub-delimiters and ":" (IPv6) are legal in a host as written.
    parts.host = percentEncode(host_, "!$&'()*+,;=:");
    const long defaultPort = scheme_ == "https" ? 443 : 80;
    if (port_ != defaultPort) parts.port = static_cast<int>(port_);
    parts.path = "/";
    auto assembled = Url::fromParts(parts);
    // The host came out of a parsed address, so it always goes back into one.
    if (!assembled) std::abort();
    return *assembled;
}

std::string WebOrigin::text() const {
    std::string root = url().text();
    // url() sets the path to "/" with no query or fragment, so the last character is that slash.
    root.pop_back();
    return root;
}

std::ostream& operator<<(std::ostream& out, const WebOrigin& origin) {
    return out << origin.url().text();
}

}  // namespace velmora

std::size_t std::hash<velmora::WebOrigin>::operator()(const velmora::WebOrigin& origin) const noexcept {
    // Covers the same three fields that operator== compares, so equal origins hash equally.
    std::size_t seed = std::hash<std::string>{}(origin.scheme());
    seed ^= std::hash<std::string>{}(origin.host()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<long>{}(origin.port()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
