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
    // What a sign-out tells its caller as soon as the keyring has been found
    // readable: the device id of the authorization it signs out (no secret),
    // none when nothing readable is stored.
    using SignOutProceeding = std::function<void(const std::optional<std::string>& deviceID)>;

    // Revokes this device's grant at the computer and deletes the stored
    // authorization. When the keyring cannot be read (locked, also after the
    // one unlock prompt that `unlock` may allow, or not answering) nothing is
    // revoked or deleted and the session stays. Otherwise `proceeding` (may
    // be empty) runs on the calling thread as soon as the keyring has been
    // found readable, without waiting for the session's other calls, and the
    // sign-out goes on whatever the computer answers. It fails after that
    // when the keyring refuses the second read (locked meanwhile: nothing
    // revoked or deleted) or will not delete the item (keyringFailed).
    virtual std::expected<void, SignOutFailure> signOut(KeyringUnlock unlock, const SignOutProceeding& proceeding) = 0;
    // Finishes a sign-out that an earlier run left unfinished, for the
    // authorization with `deviceID` (whatever is stored when none), without
    // asking the keyring to unlock: revoked and deleted, unless another
    // sign-in has replaced it since. `proceeding` (may be empty) runs once
    // the stored item is known to be that authorization's, or gone. Fails,
    // touching nothing, when the keyring cannot be read, and when it will
    // not delete the item.
    virtual std::expected<RecordedSignOutEnd, SignOutFailure> finishSignOut(
        const std::optional<std::string>& deviceID, const std::function<void()>& proceeding) {
        (void)deviceID;
        auto ended = signOut(KeyringUnlock::never, [&](const std::optional<std::string>&) {
            if (proceeding) proceeding();
        });
        if (!ended) return std::unexpected(ended.error());
        return RecordedSignOutEnd::signedOut;
    }
    // A one-time ticket for a browser session that opens at `destination`, an
    // in-site path already passed through WebSessionExchange::destination.
    virtual std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) = 0;
};

}  // namespace velmora
