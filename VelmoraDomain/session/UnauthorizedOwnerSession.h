#pragma once

#include <memory>

#include "VelmoraDomain/keyring/DeviceSecretStoring.h"
#include "VelmoraDomain/session/OwnerSessionProviding.h"

namespace velmora {

// The stand-by session of an application without a live configuration: never
// signed in, sends nothing and never reads the keyring; its sign-out still
// deletes whatever authorization an earlier configuration left behind.
class UnauthorizedOwnerSession : public OwnerSessionProviding {
public:
    explicit UnauthorizedOwnerSession(std::shared_ptr<DeviceSecretStoring> secretStore);

    OwnerSessionState restore() override;
    std::expected<Computer, SignInFailure> signIn() override;
    std::expected<void, SignOutFailure> signOut(KeyringUnlock unlock, const SignOutProceeding& proceeding) override;
    std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) override;

private:
    std::shared_ptr<DeviceSecretStoring> secretStore_;
};

}  // namespace velmora
