#pragma once

#include <expected>
#include <stop_token>

#include "VelmoraDomain/base/HTTPRequest.h"
#include "VelmoraDomain/base/HTTPResponse.h"
#include "VelmoraDomain/base/TransportFailure.h"

namespace velmora {

// Performs one prepared request and returns the raw answer, whatever its
// status. Follows no redirect, keeps no cookie and no cache, judges nothing.
// Blocks until the answer is complete; safe to call from any thread, several
// calls at once. A triggered stop token ends the call with `cancelled`.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;

    virtual std::expected<HTTPResponse, TransportFailure> data(const HTTPRequest& request, std::stop_token stop) = 0;
};

}  // namespace velmora
