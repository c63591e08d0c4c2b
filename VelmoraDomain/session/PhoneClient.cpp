#include "VelmoraDomain/session/PhoneClient.h"

#include <cstdlib>

namespace velmora {

Url PhoneClient::callbackURL(const WebOrigin& control) {
    auto url = control.url().withPath(std::string(callbackPath));
    // An origin's root address always takes a plain absolute path.
    if (!url) std::abort();
    return *url;
}

}  // namespace velmora
