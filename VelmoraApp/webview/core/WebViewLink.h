#pragma once

#include <cstdint>
#include <ostream>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// An address a web view is asked to open. The view acts once per
// generation: a new generation opens even the same address again, a new
// address under an old generation is ignored.
struct WebViewLink {
    Url url;
    std::int64_t generation;

    WebViewLink(Url url, std::int64_t generation) : url(std::move(url)), generation(generation) {}

    bool operator==(const WebViewLink&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WebViewLink& link) {
    return out << "WebViewLink(" << link.url.text() << ", " << link.generation << ")";
}

}  // namespace velmora
