#pragma once

#include <string>

#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// What a good sign-in callback yields: the authorisation code (never empty)
// and the owner's computer it is for (never the control origin).
struct PhoneSignInGrant {
    std::string code;
    WebOrigin computer;

    PhoneSignInGrant(std::string code, WebOrigin computer) : code(std::move(code)), computer(std::move(computer)) {}
    bool operator==(const PhoneSignInGrant&) const = default;
};

VELMORA_REDACTED(PhoneSignInGrant)

}  // namespace velmora
