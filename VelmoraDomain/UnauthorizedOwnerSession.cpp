/*
 * An owner session that can't be signed in to: its answers are fixed and never depend on what the
 * secret store holds.
 */
#include "VelmoraDomain/UnauthorizedOwnerSession.h"

namespace velmora {

UnauthorizedOwnerSession::UnauthorizedOwnerSession(std::shared_ptr<DeviceSecretStoring> secretStore)
    : secretStore_(std::move(secretStore)) {}

OwnerSessionState UnauthorizedOwnerSession::restore() { return OwnerSessionState::signedOut(); }

std::expected<Computer, SignInFailure> UnauthorizedOwnerSession::signIn() {
    return std::unexpected(SignInFailure::unavailable);
}

// Still deletes a stored secret; the status is dropped because signOut cannot report failure.
void UnauthorizedOwnerSession::signOut() { (void)secretStore_->remove(); }

std::expected<WebSessionTicket, WebSessionFailure> UnauthorizedOwnerSession::openWebSession(const std::string&) {
    return std::unexpected(WebSessionFailure::signedOut);
}

}  // namespace velmora
