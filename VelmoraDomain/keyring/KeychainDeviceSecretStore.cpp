/*
 * Translates between a KeychainClient's status codes and the results of the secret store. Load,
 * save and remove build a locator from the service and account, call the client and map its answer
 * to a load case, a success or a failure carrying the code. Unlock takes no locator and only maps
 * the status.
 */
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"

namespace velmora {

// The operations call through the client without a check, so it must not be null.
KeychainDeviceSecretStore::KeychainDeviceSecretStore(std::string service, std::string account,
                                                     std::shared_ptr<KeychainClient> client)
    : client_(std::move(client)), service_(std::move(service)), account_(std::move(account)) {}

KeychainItemLocator KeychainDeviceSecretStore::locator(KeychainSynchronizableMatch match) const {
    return KeychainItemLocator(service_, account_, match);
}

DeviceSecretLoadResult KeychainDeviceSecretStore::load() {
    const KeychainCopyResult result = client_->copy(locator(KeychainSynchronizableMatch::nonSynchronizable));
    if (result.hasData()) return DeviceSecretLoadResult::available(result.value());
    const std::int32_t status = result.statusCode();
    if (status == KeychainStatus::itemNotFound) return DeviceSecretLoadResult::missing();
    // These are the same two codes that DeviceSecretStoreFailure::isLocked() tests, so change both
    // together. Load reports them as their own case, not as failed.
    if (status == KeychainStatus::interactionNotAllowed || status == KeychainStatus::authenticationFailed)
        return DeviceSecretLoadResult::locked();
    return DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(status));
}

std::expected<void, DeviceSecretStoreFailure> KeychainDeviceSecretStore::save(const std::string& data) {
    const KeychainItemLocator item = locator(KeychainSynchronizableMatch::nonSynchronizable);
    // This read only chooses between update and add; the old value is not used.
    const KeychainCopyResult existing = client_->copy(item);
    std::int32_t status = KeychainStatus::success;
    if (existing.hasData()) {
        status = client_->update(item, data);
    } else if (existing.statusCode() == KeychainStatus::itemNotFound) {
        status = client_->add(item, data);
        // Another writer created the item since the read: replace its value.
        if (status == KeychainStatus::duplicateItem) status = client_->update(item, data);
    } else {
        // Any other read status, such as a locked keychain, is passed on and nothing is written.
        status = existing.statusCode();
    }
    if (status != KeychainStatus::success) return std::unexpected(DeviceSecretStoreFailure::make(status));
    return {};
}

std::expected<void, DeviceSecretStoreFailure> KeychainDeviceSecretStore::remove() {
    // Also removes a synchronised item of the same name, which load and save never see.
    const std::int32_t status = client_->remove(locator(KeychainSynchronizableMatch::any));
    // Having nothing to delete counts as success, so remove can be repeated.
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) return {};
    return std::unexpected(DeviceSecretStoreFailure::make(status));
}

std::expected<void, DeviceSecretStoreFailure> KeychainDeviceSecretStore::unlock() {
    const std::int32_t status = client_->unlock();
    if (status == KeychainStatus::success) return {};
    // A keychain that stays locked answers interactionNotAllowed, so isLocked() is true for this
    // failure.
    return std::unexpected(DeviceSecretStoreFailure::make(status));
}

}  // namespace velmora
