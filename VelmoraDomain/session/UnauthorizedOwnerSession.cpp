/*
 * Answers the session calls with fixed results; the shared secret store is touched by signOut()
 * alone.
 */
#include "VelmoraDomain/session/UnauthorizedOwnerSession.h"

namespace velmora {

UnauthorizedOwnerSession::UnauthorizedOwnerSession(std::shared_ptr<DeviceSecretStoring> secretStore)
    : secretStore_(std::move(secretStore)) {}

OwnerSessionState UnauthorizedOwnerSession::restore() { return OwnerSessionState::signedOut(); }

std::expected<Computer, SignInFailure> UnauthorizedOwnerSession::signIn() {
    return std::unexpected(SignInFailure::unavailable);
}

// Calls `proceeding`, if one was given, before the deletion and with nullopt. The unlock choice
// has no effect.
std::expected<void, SignOutFailure> UnauthorizedOwnerSession::signOut(KeyringUnlock,
                                                                      const SignOutProceeding& proceeding) {
    // Never signed in here: a leftover is removed if the keyring allows.
    if (proceeding) proceeding(std::nullopt);
    (void)secretStore_->remove();
    // The result of remove() is dropped, so success does not prove that the keyring is empty.
    return {};
}

std::expected<WebSessionTicket, WebSessionFailure> UnauthorizedOwnerSession::openWebSession(const std::string&) {
    return std::unexpected(WebSessionFailure::signedOut);
}

}  // namespace velmora
