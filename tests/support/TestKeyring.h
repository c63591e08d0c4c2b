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
    // Ends the running keyring daemon by its process id, waits until its name
    // is gone from the bus, then has the bus start it again, as a desktop or a
    // person restarting it would. Its items stay; the new daemon unlocks the
    // default collection with the same password. Whether a new daemon answers.
    static bool restart();
};

}  // namespace velmora
