#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/StrictJson.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// Which computer the outbox serves and what it takes. The application writes
// it; the share tool reads it before staging anything.
struct SendDestination {
    static constexpr std::int64_t standardMaxBytes = 67108864;  // 64 MiB, when the computer names no limit

    std::int64_t v = 1;
    std::string origin;  // "https://host" or "https://host:port", no trailing "/"
    bool receivesFiles = false;
    std::int64_t maxBytes = standardMaxBytes;

    static SendDestination make(const WebOrigin& origin, bool receivesFiles, std::int64_t maxBytes);

    // The origin, kept only when it is an https origin.
    std::optional<WebOrigin> computer() const;
    // The computer's host, or the raw origin text when there is no computer.
    std::string hostname() const;

    // Reading checks keys and types only; the outbox store judges the version.
    static std::expected<SendDestination, JsonReadFailure> fromJSON(const nlohmann::json& json);
    static std::expected<SendDestination, JsonReadFailure> decode(std::string_view data);
    nlohmann::json toJSON() const;
    std::string encoded() const;

    bool operator==(const SendDestination&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SendDestination& destination);

}  // namespace velmora
