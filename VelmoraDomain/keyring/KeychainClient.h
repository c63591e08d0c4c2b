#pragma once

#include <cstdint>
#include <string>

#include "VelmoraDomain/keyring/KeychainCopyResult.h"
#include "VelmoraDomain/keyring/KeychainItemLocator.h"
#include "VelmoraDomain/keyring/KeychainStatus.h"

namespace velmora {

// Raw access to one keychain item. Every call blocks, never throws and
// answers with a status code from KeychainStatus (0 is success). Safe to
// call from any thread.
class KeychainClient {
public:
    virtual ~KeychainClient() = default;

    // The value of the one matching item.
    virtual KeychainCopyResult copy(const KeychainItemLocator& locator) = 0;
    // Creates the item; duplicateItem when it exists already.
    virtual std::int32_t add(const KeychainItemLocator& locator, const std::string& data) = 0;
    // Replaces the value of the matching item; itemNotFound when there is none.
    virtual std::int32_t update(const KeychainItemLocator& locator, const std::string& data) = 0;
    // Deletes every matching item; itemNotFound when there is none.
    virtual std::int32_t remove(const KeychainItemLocator& locator) = 0;
    // Asks the keychain to unlock the collection that holds the items, through
    // its own prompt, once; interactionNotAllowed when it stays locked.
    virtual std::int32_t unlock() = 0;
};

}  // namespace velmora
