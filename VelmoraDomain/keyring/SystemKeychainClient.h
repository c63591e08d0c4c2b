#pragma once

#include <chrono>

#include "VelmoraDomain/keyring/KeychainClient.h"

namespace velmora {

// How long the keychain waits for the Secret Service.
struct SecretServiceBounds {
    // Each call; D-Bus alone would wait 25 s for a service that never answers.
    std::chrono::milliseconds call{std::chrono::seconds(5)};
    // The unlock prompt, which waits for a person to type a password.
    std::chrono::milliseconds prompt{std::chrono::minutes(2)};
};

// The keychain on the Secret Service (libsecret): one item per service and
// account in the default collection. Only unlock() asks to unlock anything:
// otherwise a locked collection answers interactionNotAllowed. It never falls
// back to another collection or to a file. Every call opens the service and
// builds its query afresh, so a service that restarted is found again; every
// Secret Service call has its bound: one that passes answers notAvailable.
class SystemKeychainClient final : public KeychainClient {
public:
    SystemKeychainClient() = default;
    explicit SystemKeychainClient(SecretServiceBounds bounds) : bounds_(bounds) {}

    KeychainCopyResult copy(const KeychainItemLocator& locator) override;
    std::int32_t add(const KeychainItemLocator& locator, const std::string& data) override;
    std::int32_t update(const KeychainItemLocator& locator, const std::string& data) override;
    std::int32_t remove(const KeychainItemLocator& locator) override;
    std::int32_t unlock() override;

private:
    SecretServiceBounds bounds_;
};

}  // namespace velmora
