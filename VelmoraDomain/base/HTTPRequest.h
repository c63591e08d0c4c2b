#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "VelmoraDomain/base/HTTPHeaders.h"
#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// One fully prepared request. A transport sends it as it is: its method, its
// headers in this order and its body; it adds only what the wire needs.
// `timeout` is an idle limit (no bytes moving, connecting included); without
// one the transport's own applies. Carries credentials: prints redacted.
struct HTTPRequest {
    std::string method;
    Url url;
    HTTPHeaders headers;
    std::string body;
    std::optional<std::chrono::milliseconds> timeout;

    HTTPRequest(std::string method, Url url, HTTPHeaders headers = {}, std::string body = {},
                std::optional<std::chrono::milliseconds> timeout = std::nullopt)
        : method(std::move(method)),
          url(std::move(url)),
          headers(std::move(headers)),
          body(std::move(body)),
          timeout(timeout) {}

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }

    bool operator==(const HTTPRequest&) const = default;
};

VELMORA_REDACTED(HTTPRequest)

}  // namespace velmora
