#ifndef G_LOG_DOMAIN
#define G_LOG_DOMAIN "velmora"
#endif

#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/PhoneClient.h"
#include "VelmoraDomain/session/PhoneSignInAttempt.h"
#include "VelmoraDomain/session/PhoneSignInCallback.h"
#include "VelmoraDomain/base/UnicodeText.h"

#include <glib.h>

namespace velmora {
namespace {

SignInFailure signInFailure(WebAuthenticationFailure failure) {
    switch (failure) {
        case WebAuthenticationFailure::cancelled:
            return SignInFailure::cancelled;
        case WebAuthenticationFailure::unavailable:
            return SignInFailure::unavailable;
        case WebAuthenticationFailure::failed:
            return SignInFailure::failed;
    }
    return SignInFailure::failed;
}

SignInFailure signInFailure(OwnerDeviceFailure failure) {
    switch (failure) {
        case OwnerDeviceFailure::unsupported:
            return SignInFailure::unsupportedComputer;
        case OwnerDeviceFailure::rejected:
            return SignInFailure::failed;
        case OwnerDeviceFailure::unreachable:
            return SignInFailure::computerUnreachable;
    }
    return SignInFailure::failed;
}

// A sign-in that only the keyring stopped says so.
SignInFailure signInFailure(const DeviceSecretStoreFailure& failure) {
    g_warning("sign-in: the authorization could not be stored (keyring status %d)",
              static_cast<int>(failure.keychainStatus));
    if (failure.isLocked()) return SignInFailure::keyringLocked;
    if (failure.isUnavailable()) return SignInFailure::keyringUnavailable;
    return SignInFailure::failed;
}

}  // namespace

std::expected<Computer, SignInFailure> LiveOwnerSession::signIn() {
    const PhoneSignInAttempt attempt(&PhoneSignInAttempt::systemRandom);
    const std::optional<std::string> name = deviceName_ ? deviceName_() : std::nullopt;
    const Url signInURL = attempt.signInURL(control_, name);

    auto callback = authenticator_->authenticate(signInURL, control_.host(), std::string(PhoneClient::callbackPath));
    if (!callback) return std::unexpected(signInFailure(callback.error()));
    auto grant = PhoneSignInCallback::grant(*callback, attempt, control_);
    if (!grant) return std::unexpected(grant.error());

    // Nothing reaches the computer before the callback has been checked.
    const OwnerDeviceClient client(grant->computer, control_, transport_);
    if (auto configured = client.checkConfiguration(); !configured)
        return std::unexpected(signInFailure(configured.error()));
    auto tokens = client.exchange(grant->code, attempt.codeVerifier());
    if (!tokens) return std::unexpected(signInFailure(tokens.error()));

    // From here on the computer has issued tokens: every failure revokes the
    // refresh token before it is reported, so no usable grant is left behind.
    auto abandon = [&](SignInFailure failure) {
        (void)client.revoke(tokens->refreshToken);
        return std::unexpected(failure);
    };
    auto status = client.status(tokens->accessToken);
    if (!status) return abandon(signInFailure(status.error()));
    if (lowercased(status->hostname) != grant->computer.host()) return abandon(SignInFailure::unsupportedComputer);

    const StoredAuthorization authorization =
        StoredAuthorization::make(grant->computer.text(), status->ownerEmail, tokens->deviceID, tokens->accessToken,
                                  tokens->refreshToken, now_().adding(tokens->expiresIn));
    // The save replaces whatever is stored; an authorization it replaces is
    // revoked once the new one is kept, so no grant stays live that nothing
    // holds any more.
    const Reading replaced = read();
    if (auto saved = secretStore_->save(authorization.encoded()); !saved) return abandon(signInFailure(saved.error()));
    if (replaced.authorization && replaced.authorization->refreshToken != authorization.refreshToken)
        (void)deviceClient(*replaced.authorization).revoke(replaced.authorization->refreshToken);
    return Computer(grant->computer, status->ownerEmail, Computer::Status::running);
}

}  // namespace velmora
