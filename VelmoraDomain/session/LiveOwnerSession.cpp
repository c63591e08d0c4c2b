#ifndef G_LOG_DOMAIN
#define G_LOG_DOMAIN "velmora"
#endif

#include "VelmoraDomain/session/LiveOwnerSession.h"

#include <glib.h>

namespace velmora {

LiveOwnerSession::LiveOwnerSession(const LiveConfiguration& configuration,
                                   std::shared_ptr<DeviceSecretStoring> secretStore,
                                   std::shared_ptr<WebAuthenticating> authenticator,
                                   std::shared_ptr<HTTPTransport> transport, DeviceName deviceName, Clock now)
    : control_(configuration.controlOrigin),
      secretStore_(std::move(secretStore)),
      authenticator_(std::move(authenticator)),
      transport_(std::move(transport)),
      deviceName_(std::move(deviceName)),
      now_(std::move(now)),
      gate_(std::make_shared<SerialGate>()) {}

// Each gated operation works on a copy of the session taken when it was
// called, so it keeps the collaborators it was called with.

OwnerSessionState LiveOwnerSession::restore() {
    return gate_->run([session = *this] { return session.restoreNow(); });
}

std::expected<std::optional<Computer>, KeyringReadFailure> LiveOwnerSession::storedComputer() {
    return gate_->run([session = *this] { return session.storedComputerNow(); });
}

std::expected<void, SignOutFailure> LiveOwnerSession::signOut(KeyringUnlock unlock,
                                                              const SignOutProceeding& proceeding) {
    // Whether the keyring can be read is asked outside the gate: the person
    // hears at once whether the sign-out goes through, however long the
    // operations queued before it take.
    Reading reading = read();
    if (reading.outcome == DeviceSecretLoadResult::Case::locked && unlock == KeyringUnlock::ask) {
        // Once: a prompt the person dismissed is their answer.
        (void)secretStore_->unlock();
        reading = read();
    }
    // A sign-out that cannot reach the item would leave it for the next start
    // to sign in with again: the session stays, and the caller says why.
    if (auto kept = keepsSession(reading)) return std::unexpected(*kept);

    if (proceeding) {
        proceeding(reading.authorization ? std::optional<std::string>(reading.authorization->deviceID) : std::nullopt);
    }
    return gate_->run([session = *this] { return session.signOutNow(); });
}

std::expected<RecordedSignOutEnd, SignOutFailure> LiveOwnerSession::finishSignOut(
    const std::optional<std::string>& deviceID, const std::function<void()>& proceeding) {
    return gate_->run([session = *this, deviceID, &proceeding] { return session.finishSignOutNow(deviceID, proceeding); });
}

LiveOwnerSession::Reading LiveOwnerSession::read() const {
    DeviceSecretLoadResult loaded = secretStore_->load();
    if (loaded.kind() != DeviceSecretLoadResult::Case::available)
        return Reading{loaded.kind(), std::nullopt, loaded.failure()};
    return Reading{loaded.kind(), StoredAuthorization::decode(loaded.data()), {}};
}

std::optional<SignOutFailure> LiveOwnerSession::keepsSession(const Reading& reading) {
    if (reading.outcome == DeviceSecretLoadResult::Case::locked) {
        g_warning("sign-out kept the session: the keyring is locked");
        return SignOutFailure::keyringLocked;
    }
    if (reading.outcome == DeviceSecretLoadResult::Case::failed && reading.failure.isUnavailable()) {
        g_warning("sign-out kept the session: no keyring answered");
        return SignOutFailure::keyringUnavailable;
    }
    return std::nullopt;
}

void LiveOwnerSession::forget() const { (void)secretStore_->remove(); }

std::expected<void, SignOutFailure> LiveOwnerSession::revokeAndDelete(const Reading& reading) const {
    if (reading.authorization) (void)deviceClient(*reading.authorization).revoke(reading.authorization->refreshToken);
    // Only a deleted item ends the sign-out: one left behind would sign the
    // next start in again.
    if (auto removed = secretStore_->remove(); !removed) {
        // Past the revoke, even a keyring locked meanwhile is no kept
        // session: the sign-out is unfinished.
        g_warning("sign-out did not finish: the keyring did not delete the item (keyring status %d)",
                  static_cast<int>(removed.error().keychainStatus));
        return std::unexpected(SignOutFailure::keyringFailed);
    }
    return {};
}

OwnerDeviceClient LiveOwnerSession::deviceClient(const StoredAuthorization& authorization) const {
    return OwnerDeviceClient(authorization.computerOrigin(), control_, transport_);
}

bool LiveOwnerSession::isExpiring(const StoredAuthorization& authorization) const {
    return authorization.accessExpiresAt <= now_().adding(expiryMargin);
}

std::expected<void, LiveOwnerSession::RefreshFailure> LiveOwnerSession::refresh(
    StoredAuthorization& authorization, const OwnerDeviceClient& client) const {
    auto tokens = client.refresh(authorization.refreshToken);
    if (!tokens) return std::unexpected(RefreshFailure{tokens.error()});

    // The computer has rotated the tokens: the old refresh token is spent, so
    // the new pair must reach the keyring before anyone uses it.
    StoredAuthorization refreshed = authorization;
    refreshed.accessToken = tokens->accessToken;
    refreshed.refreshToken = tokens->refreshToken;
    refreshed.accessExpiresAt = now_().adding(tokens->expiresIn);
    if (auto saved = secretStore_->save(refreshed.encoded()); !saved) {
        // A save can end at its bound while the write still goes through
        // (a keyring asking for its password): the item then holds the pair.
        const Reading back = read();
        const bool kept = back.authorization && back.authorization->accessToken == refreshed.accessToken &&
                          back.authorization->refreshToken == refreshed.refreshToken;
        if (!kept) {
            g_warning("refresh: the new tokens could not be stored (keyring status %d); they are revoked",
                      static_cast<int>(saved.error().keychainStatus));
            // No usable grant is left behind that nothing will ever present.
            (void)client.revoke(refreshed.refreshToken);
            return std::unexpected(RefreshFailure{std::nullopt});
        }
    }
    authorization = std::move(refreshed);
    return {};
}

OwnerSessionState LiveOwnerSession::restoreNow() const {
    Reading reading = read();
    if (reading.outcome != DeviceSecretLoadResult::Case::available) return OwnerSessionState::signedOut();
    if (!reading.authorization) {
        forget();
        return OwnerSessionState::signedOut();
    }
    StoredAuthorization authorization = std::move(*reading.authorization);
    const OwnerDeviceClient client = deviceClient(authorization);

    auto computer = [&](Computer::Status status) {
        return OwnerSessionState::signedIn(Computer(authorization.computerOrigin(), authorization.ownerEmail, status));
    };
    // A refusal of a refresh or of the last status request.
    auto refusal = [&](OwnerDeviceFailure failure) {
        if (failure == OwnerDeviceFailure::unreachable) return computer(Computer::Status::unreachable);
        forget();
        return OwnerSessionState::phoneRefused();
    };
    // The computer accepted this device; only the keyring failed it.
    auto refreshFailure = [&](const RefreshFailure& failure) {
        if (failure.keyringFailed()) return OwnerSessionState::keyringFailed();
        return refusal(*failure.computer);
    };

    if (isExpiring(authorization)) {
        if (auto refreshed = refresh(authorization, client); !refreshed) return refreshFailure(refreshed.error());
    }
    auto status = client.status(authorization.accessToken);
    if (status) return computer(Computer::Status::running);
    switch (status.error()) {
        case OwnerDeviceFailure::unreachable:
            return computer(Computer::Status::unreachable);
        case OwnerDeviceFailure::unsupported:
            forget();
            return OwnerSessionState::phoneRefused();
        case OwnerDeviceFailure::rejected:
            break;
    }
    // The access token was refused: one refresh, then one more status request.
    if (auto refreshed = refresh(authorization, client); !refreshed) return refreshFailure(refreshed.error());
    auto second = client.status(authorization.accessToken);
    if (!second) return refusal(second.error());
    return computer(Computer::Status::running);
}

std::expected<std::optional<Computer>, KeyringReadFailure> LiveOwnerSession::storedComputerNow() const {
    Reading reading = read();
    switch (reading.outcome) {
        case DeviceSecretLoadResult::Case::locked:
            return std::unexpected(KeyringReadFailure::locked);
        case DeviceSecretLoadResult::Case::failed:
            return std::unexpected(reading.failure.isUnavailable() ? KeyringReadFailure::unavailable
                                                                   : KeyringReadFailure::failed);
        case DeviceSecretLoadResult::Case::missing:
        case DeviceSecretLoadResult::Case::available:
            break;
    }
    if (!reading.authorization) return std::optional<Computer>();
    return Computer(reading.authorization->computerOrigin(), reading.authorization->ownerEmail,
                    Computer::Status::checking);
}

std::expected<void, SignOutFailure> LiveOwnerSession::signOutNow() const {
    // The operations before it may have refreshed the tokens or deleted the
    // item: what is revoked is read now. A keyring that has turned away
    // since the first look still keeps the session.
    Reading reading = read();
    if (auto kept = keepsSession(reading)) return std::unexpected(*kept);
    return revokeAndDelete(reading);
}

std::expected<RecordedSignOutEnd, SignOutFailure> LiveOwnerSession::finishSignOutNow(
    const std::optional<std::string>& deviceID, const std::function<void()>& proceeding) const {
    const Reading reading = read();
    if (auto kept = keepsSession(reading)) return std::unexpected(*kept);
    // Which authorization is stored must be known before anything is revoked.
    if (reading.outcome == DeviceSecretLoadResult::Case::failed) {
        g_warning("finishing a sign-out: the keyring could not be read (keyring status %d)",
                  static_cast<int>(reading.failure.keychainStatus));
        return std::unexpected(SignOutFailure::keyringFailed);
    }
    if (deviceID && reading.authorization && reading.authorization->deviceID != *deviceID)
        return RecordedSignOutEnd::superseded;
    if (proceeding) proceeding();
    if (auto done = revokeAndDelete(reading); !done) return std::unexpected(done.error());
    return RecordedSignOutEnd::signedOut;
}

}  // namespace velmora
