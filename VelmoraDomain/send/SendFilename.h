#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The name under which the computer receives a staged item.
struct SendFilename {
    // The most UTF-8 bytes of a safe name.
    static constexpr std::int64_t maxBytes = 255;

    // Drops control and bidirectional-control characters, turns "/" and "\"
    // into "-", keeps a short extension, strips leading dots and surrounding
    // white space, and shortens the stem by whole characters until the name
    // fits in `maxBytes`. An empty stem becomes `fallback`. Bytes that are
    // not UTF-8 are read as U+FFFD.
    static std::string sanitized(std::string_view name, std::string_view fallback);

    SendFilename() = delete;
};

}  // namespace velmora
