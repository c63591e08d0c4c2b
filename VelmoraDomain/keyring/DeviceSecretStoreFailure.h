#pragma once

#include <cstdint>

#include "VelmoraDomain/keyring/KeychainStatus.h"
#include "VelmoraDomain/base/Redacted.h"

namespace velmora {

// Why the device secret could not be saved or deleted: the keychain's status
// code. The code stays out of every text.
struct DeviceSecretStoreFailure {
    std::int32_t keychainStatus = 0;

    static DeviceSecretStoreFailure make(std::int32_t status) { return DeviceSecretStoreFailure{status}; }
    // The keyring is locked and was not unlocked.
    bool isLocked() const {
        return keychainStatus == KeychainStatus::interactionNotAllowed ||
               keychainStatus == KeychainStatus::authenticationFailed;
    }
    // No keyring answered (none on the bus, or none within the bound).
    bool isUnavailable() const { return keychainStatus == KeychainStatus::notAvailable; }
    bool operator==(const DeviceSecretStoreFailure&) const = default;
};

VELMORA_REDACTED_DESCRIPTION(DeviceSecretStoreFailure, "<redacted device secret store failure>")

}  // namespace velmora
