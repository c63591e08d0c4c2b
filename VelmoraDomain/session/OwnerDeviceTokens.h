#pragma once

#include <string>

#include "VelmoraDomain/base/Redacted.h"

namespace velmora {

// A checked token answer of the computer.
struct OwnerDeviceTokens {
    std::string accessToken;
    std::string refreshToken;
    double expiresIn = 0;  // seconds of the access token's life from now
    std::string deviceID;

    static OwnerDeviceTokens make(std::string accessToken, std::string refreshToken, double expiresIn,
                                  std::string deviceID) {
        return OwnerDeviceTokens{std::move(accessToken), std::move(refreshToken), expiresIn, std::move(deviceID)};
    }
    bool operator==(const OwnerDeviceTokens&) const = default;
};

VELMORA_REDACTED(OwnerDeviceTokens)

}  // namespace velmora
