/*
 * Implements the secret storage interface over a shared KeychainClient, with the service and
 * account fixed at construction. Load, save and remove turn that pair into a locator for the
 * client, while unlock concerns the collection that holds the items.
 */
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "VelmoraDomain/keyring/DeviceSecretStoring.h"
#include "VelmoraDomain/keyring/KeychainClient.h"

namespace velmora {

// The device secret as one keychain item, addressed by service and account
// through a KeychainClient. Keeps no state between calls.
class KeychainDeviceSecretStore final : public DeviceSecretStoring {
public:
    // The service and account together name the item, so changing either default makes a store
    // built from them stop finding a secret saved under the old pair.
    static constexpr std::string_view defaultService = "app.velmora.device-secret";
    static constexpr std::string_view defaultAccount = "authorization-v1";

    KeychainDeviceSecretStore(std::string service, std::string account, std::shared_ptr<KeychainClient> client);

    DeviceSecretLoadResult load() override;
    std::expected<void, DeviceSecretStoreFailure> save(const std::string& data) override;
    std::expected<void, DeviceSecretStoreFailure> remove() override;
    std::expected<void, DeviceSecretStoreFailure> unlock() override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    KeychainItemLocator locator(KeychainSynchronizableMatch match) const;

    std::shared_ptr<KeychainClient> client_;
    std::string service_;
    std::string account_;
};

}  // namespace velmora
