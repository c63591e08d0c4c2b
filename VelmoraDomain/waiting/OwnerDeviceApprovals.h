#pragma once

#include <expected>
#include <stop_token>
#include <string>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "VelmoraDomain/session/OwnerDeviceFailure.h"
#include "VelmoraDomain/waiting/WaitingClients.h"

namespace velmora {

// The device API calls behind the waiting clients, on one computer's client.
struct OwnerDeviceApprovals {
    // Whether the computer's configuration names its own "approvals" endpoint,
    // exactly. An issuer other than the client's computer is `unsupported`.
    static std::expected<bool, OwnerDeviceFailure> offersApprovals(const OwnerDeviceClient& client,
                                                                   std::stop_token stop = {});
    // The waiting clients, expiries counted from the moment the answer
    // arrived (`now` is read once). Entries without a label or with an
    // expiry that is not a positive finite number are skipped.
    static std::expected<WaitingClients, OwnerDeviceFailure> approvals(const OwnerDeviceClient& client,
                                                                       const std::string& accessToken,
                                                                       const Clock& now, std::stop_token stop = {});
};

}  // namespace velmora
