#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// Scheme, host and port of an address: the unit every address comparison uses.
// Made only by parsing.
class WebOrigin {
public:
    // nullopt unless the scheme is http or https and the host is present and non-empty.
    static std::optional<WebOrigin> fromURL(const Url& url);
    // Parses the text as an absolute address first.
    static std::optional<WebOrigin> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    long port() const { return port_; }

    // The origin's root address, ending in "/", without a default port.
    Url url() const;
    // The root address without its trailing "/": how stored records name an origin.
    std::string text() const;

    bool operator==(const WebOrigin&) const = default;

private:
    WebOrigin(std::string scheme, std::string host, long port)
        : scheme_(std::move(scheme)), host_(std::move(host)), port_(port) {}

    std::string scheme_;
    std::string host_;
    long port_ = 0;
};

std::ostream& operator<<(std::ostream& out, const WebOrigin& origin);

}  // namespace velmora

template <>
struct std::hash<velmora::WebOrigin> {
    std::size_t operator()(const velmora::WebOrigin& origin) const noexcept;
};
