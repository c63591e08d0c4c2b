#pragma once

#include <expected>
#include <string>

#include "VelmoraDomain/keyring/DeviceSecretLoadResult.h"
#include "VelmoraDomain/keyring/DeviceSecretStoreFailure.h"

namespace velmora {

// Load, save and delete of the one stored device secret (opaque bytes).
// Calls block and are safe from any thread; the caller serialises them.
class DeviceSecretStoring {
public:
    virtual ~DeviceSecretStoring() = default;

    virtual DeviceSecretLoadResult load() = 0;
    // Replaces any value stored before.
    virtual std::expected<void, DeviceSecretStoreFailure> save(const std::string& data) = 0;
    // Succeeds when nothing is stored.
    virtual std::expected<void, DeviceSecretStoreFailure> remove() = 0;
    // Asks the keyring to unlock itself, through its own prompt; nothing else
    // ever does. Fails when it stays locked.
    virtual std::expected<void, DeviceSecretStoreFailure> unlock() = 0;
};

}  // namespace velmora
