#pragma once

#include <string>

#include "VelmoraDomain/base/HTTPHeaders.h"
#include "VelmoraDomain/base/Redacted.h"

namespace velmora {

// The answer to one request, whatever its status: a 3xx is an answer like
// any other. Its body may carry credentials: prints redacted.
struct HTTPResponse {
    int status = 0;
    HTTPHeaders headers;
    std::string body;

    HTTPResponse(int status, HTTPHeaders headers = {}, std::string body = {})
        : status(status), headers(std::move(headers)), body(std::move(body)) {}

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }

    bool operator==(const HTTPResponse&) const = default;
};

VELMORA_REDACTED(HTTPResponse)

}  // namespace velmora
