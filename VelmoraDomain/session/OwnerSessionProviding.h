#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "VelmoraDomain/session/Computer.h"
#include "VelmoraDomain/session/KeyringReadFailure.h"
#include "VelmoraDomain/session/OwnerSessionState.h"
#include "VelmoraDomain/session/SignInFailure.h"
#include "VelmoraDomain/session/SignOutFailure.h"
#include "VelmoraDomain/web/WebSessionFailure.h"
#include "VelmoraDomain/web/WebSessionTicket.h"

namespace velmora {

// How the application uses the owner session, live or stand-by. Every call
// blocks (sign-in for as long as the sign-in sheet is open) and is safe from
// any thread; never call one on the GUI thread.
class OwnerSessionProviding {
public:
    virtual ~OwnerSessionProviding() = default;

    // Whether a usable authorization is stored, and how its computer answers.
    virtual OwnerSessionState restore() = 0;
    // The stored computer, without asking it anything; none when nothing
    // usable is stored, and why when the keyring could not be read.
    virtual std::expected<std::optional<Computer>, KeyringReadFailure> storedComputer() {
        return std::optional<Computer>();
    }
    virtual std::expected<Computer, SignInFailure> signIn() = 0;
    // Revokes this device's grant at the computer and deletes the stored
    // authorization. When the keyring cannot be read (locked, also after the
    // one unlock prompt that `unlock` may allow, or not answering) nothing is
    // revoked or deleted and the session stays. Otherwise `proceeding` (may
    // be empty) runs on the calling thread as soon as the keyring has been
    // found readable, without waiting for the session's other calls, and the
    // sign-out succeeds whatever the computer answers; only a keyring that
    // refuses after that (locked meanwhile) still fails it, nothing deleted.
    virtual std::expected<void, SignOutFailure> signOut(KeyringUnlock unlock,
                                                        const std::function<void()>& proceeding) = 0;
    // A one-time ticket for a browser session that opens at `destination`, an
    // in-site path already passed through WebSessionExchange::destination.
    virtual std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) = 0;
};

}  // namespace velmora
