#pragma once

#include <string_view>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The fixed names of the sign-in through the control origin.
struct PhoneClient {
    static constexpr std::string_view clientID = "velmora-ios";
    static constexpr std::string_view signInPath = "/ios/sign-in";
    static constexpr std::string_view callbackPath = "/ios/callback";

    // The control origin's address with the path "/ios/callback": the
    // redirect address of the sign-in.
    static Url callbackURL(const WebOrigin& control);
};

}  // namespace velmora
