#pragma once

#include <expected>
#include <string>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/session/WebAuthenticationFailure.h"

namespace velmora {

// The sign-in sheet: shows the page at `url` and returns, unchanged, the
// first https address on `callbackHost` whose path is `callbackPath` that the
// page leads to. Blocks the calling thread until the sheet ends; never call
// it on the thread that runs the sheet.
class WebAuthenticating {
public:
    virtual ~WebAuthenticating() = default;

    virtual std::expected<Url, WebAuthenticationFailure> authenticate(const Url& url, const std::string& callbackHost,
                                                                      const std::string& callbackPath) = 0;
};

}  // namespace velmora
