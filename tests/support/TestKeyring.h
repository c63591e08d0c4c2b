#pragma once

#include <optional>

namespace velmora {

// The throwaway keyring of scripts/with-test-env.sh, seen from a test: its
// default ("login") collection can be locked and unlocked again without a
// prompt, with the password the environment exported as
// VELMORA_TEST_KEYRING_PASSWORD. The keyring starts on first use.
// lock/unlock return whether the collection ended in that state;
// defaultCollectionIsLocked() is empty when the keyring cannot be asked.
class TestKeyring {
public:
    static bool lockDefaultCollection();
    static bool unlockDefaultCollection();
    static std::optional<bool> defaultCollectionIsLocked();
};

}  // namespace velmora
