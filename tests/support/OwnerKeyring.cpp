/*
 * Keeps one sign-in under the store's default service and account names, with a new store over the
 * system keychain client for each call. What keepSignedIn encodes and saves, stored loads and
 * decodes, so the two meet in the keyring item and not in a shared object.
 */
#include "tests/support/OwnerKeyring.h"

#include <string>

#include "VelmoraDomain/keyring/SystemKeychainClient.h"

namespace velmora {

std::shared_ptr<KeychainDeviceSecretStore> OwnerKeyring::store() {
    return std::make_shared<KeychainDeviceSecretStore>(std::string(KeychainDeviceSecretStore::defaultService),
                                                       std::string(KeychainDeviceSecretStore::defaultAccount),
                                                       std::make_shared<SystemKeychainClient>());
}

std::optional<StoredAuthorization> OwnerKeyring::stored() {
    auto loaded = store()->load();
    // A load that fails for another reason looks the same to the caller as a missing item.
    if (loaded.kind() != DeviceSecretLoadResult::Case::available) return std::nullopt;
    return StoredAuthorization::decode(loaded.data());
}

bool OwnerKeyring::keepSignedIn(FakeComputer& computer) {
    const auto tokens = computer.issueTokens();
    return static_cast<bool>(store()->save(StoredAuthorization::make(computer.origin(), "owner@example.test",
                                                                     tokens.deviceID, tokens.accessToken,
                                                                     tokens.refreshToken,
                                                                     Date{Date::now().secondsSince1970 + 3600})
                                               .encoded()));
}

}  // namespace velmora
