#pragma once

#include <string>

namespace velmora {

// Which items a keychain call matches by their synchronisation between
// devices. The Secret Service has no such notion: the live client ignores it.
enum class KeychainSynchronizableMatch {
    nonSynchronizable,
    any,
};

// The one item a keychain call addresses.
struct KeychainItemLocator {
    std::string service;
    std::string account;
    KeychainSynchronizableMatch synchronizable = KeychainSynchronizableMatch::nonSynchronizable;

    KeychainItemLocator(std::string service, std::string account, KeychainSynchronizableMatch synchronizable)
        : service(std::move(service)), account(std::move(account)), synchronizable(synchronizable) {}

    bool operator==(const KeychainItemLocator&) const = default;
};

}  // namespace velmora
