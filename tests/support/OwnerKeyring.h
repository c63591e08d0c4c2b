#pragma once

#include <memory>
#include <optional>

#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "tests/support/FakeComputer.h"

namespace velmora {

// The owner's keyring item as the application keeps it, in the test
// environment's own keyring.
struct OwnerKeyring {
    // A store of the item over the system keyring, as a new process builds it.
    static std::shared_ptr<KeychainDeviceSecretStore> store();
    // The item's sign-in, if one is stored and reads.
    static std::optional<StoredAuthorization> stored();
    // Stores a sign-in with tokens that `computer` just issued, valid for an
    // hour, as if its owner had signed this device in.
    static bool keepSignedIn(FakeComputer& computer);
};

}  // namespace velmora
