#pragma once

#include "VelmoraDomain/KeychainClient.h"

namespace velmora {

// The keychain on the Secret Service (libsecret): one item per service and
// account in the default collection. It never asks to unlock anything: a
// locked collection answers interactionNotAllowed. It never falls back to
// another collection or to a file. Every call builds its query afresh.
class SystemKeychainClient final : public KeychainClient {
public:
    KeychainCopyResult copy(const KeychainItemLocator& locator) override;
    std::int32_t add(const KeychainItemLocator& locator, const std::string& data) override;
    std::int32_t update(const KeychainItemLocator& locator, const std::string& data) override;
    std::int32_t remove(const KeychainItemLocator& locator) override;
};

}  // namespace velmora
