/*
 * Answers two requests of a signed-in device: an access token for the computer, and a ticket for
 * opening a web session. Both public methods queue on the shared gate and do their work on a copy
 * of the session. The work starts by reading the keyring item, refreshes the tokens when they are
 * expiring or refused, and turns the computer's answer into a result. An unreachable computer
 * leaves the item stored, while a refusal of the device deletes it, so the next operation finds
 * the session signed out.
 */
#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/PhoneSignInAttempt.h"
#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

DeviceAccess LiveOwnerSession::deviceAccess(const std::optional<std::string>& replacing) {
    return gate_->run([session = *this, replacing] { return session.deviceAccessNow(replacing); });
}

std::expected<WebSessionTicket, WebSessionFailure> LiveOwnerSession::openWebSession(const std::string& destination) {
    return gate_->run([session = *this, destination] { return session.openWebSessionNow(destination); });
}

DeviceAccess LiveOwnerSession::deviceAccessNow(const std::optional<std::string>& replacing) const {
    Reading reading = read();
    switch (reading.outcome) {
        case DeviceSecretLoadResult::Case::missing:
            return DeviceAccess::signedOut();
        // A keyring that cannot be read proves nothing about the authorization, so the answer is a
        // temporary one and the item stays.
        case DeviceSecretLoadResult::Case::locked:
        case DeviceSecretLoadResult::Case::failed:
            return DeviceAccess::unreachable();
        case DeviceSecretLoadResult::Case::available:
            break;
    }
    // Unreadable data is left for restore or sign-out to deal with.
    if (!reading.authorization) return DeviceAccess::signedOut();
    StoredAuthorization authorization = std::move(*reading.authorization);

    // A caller that queued behind someone else's refresh names a token that
    // is no longer stored: it gets the new one without a second refresh.
    const bool refused = replacing.has_value() && *replacing == authorization.accessToken;
    // With the margin of 60 seconds, a token expiring in 45 seconds is refreshed first, while one
    // with 90 seconds left is handed out without any request.
    if (!refused && !isExpiring(authorization))
        return DeviceAccess::available(authorization.computerOrigin(), authorization.accessToken);

    // On success refresh has already written the new tokens into the authorization, so the next
    // line returns the new access token.
    auto refreshed = refresh(authorization, deviceClient(authorization));
    if (refreshed) return DeviceAccess::available(authorization.computerOrigin(), authorization.accessToken);
    if (refreshed.error().keyringFailed()) return DeviceAccess::keyringFailed();
    if (refreshed.error().computer == OwnerDeviceFailure::unreachable) return DeviceAccess::unreachable();
    // What remains is rejected or unsupported: the grant is of no more use here, so the item goes.
    forget();
    return DeviceAccess::signedOut();
}

std::expected<WebSessionTicket, WebSessionFailure> LiveOwnerSession::openWebSessionNow(
    const std::string& destination) const {
    Reading reading = read();
    switch (reading.outcome) {
        case DeviceSecretLoadResult::Case::missing:
            return std::unexpected(WebSessionFailure::signedOut);
        case DeviceSecretLoadResult::Case::locked:
        case DeviceSecretLoadResult::Case::failed:
            return std::unexpected(WebSessionFailure::unreachable);
        case DeviceSecretLoadResult::Case::available:
            break;
    }
    // Unlike device access, this path deletes data that cannot be decoded.
    if (!reading.authorization) {
        forget();
        return std::unexpected(WebSessionFailure::signedOut);
    }
    StoredAuthorization authorization = std::move(*reading.authorization);
    const OwnerDeviceClient client = deviceClient(authorization);

    // The computer receives only the challenge derived from this verifier; the verifier itself
    // leaves in the ticket.
    const std::string verifier = base64UrlEncode(PhoneSignInAttempt::systemRandom(32));
    const std::string challenge = WebSessionTicket::challenge(verifier);

    // The computer turned the exchange down although it may still accept this
    // device: its status tells a missing feature from a refused device.
    auto statusCheck = [&]() -> std::unexpected<WebSessionFailure> {
        // The authorization is captured by reference, so after a refresh this asks with the new
        // access token.
        auto status = client.status(authorization.accessToken);
        if (status) return std::unexpected(WebSessionFailure::unsupported);
        if (status.error() == OwnerDeviceFailure::unreachable) return std::unexpected(WebSessionFailure::unreachable);
        forget();
        return std::unexpected(WebSessionFailure::signedOut);
    };
    // A failure of a refresh or of the second web-session request.
    auto afterFailure = [&](OwnerDeviceFailure failure) -> std::unexpected<WebSessionFailure> {
        switch (failure) {
            case OwnerDeviceFailure::unsupported:
                return statusCheck();
            case OwnerDeviceFailure::rejected:
                forget();
                return std::unexpected(WebSessionFailure::signedOut);
            case OwnerDeviceFailure::unreachable:
                break;
        }
        return std::unexpected(WebSessionFailure::unreachable);
    };
    auto afterRefreshFailure = [&](const RefreshFailure& failure) -> std::unexpected<WebSessionFailure> {
        if (failure.keyringFailed()) return std::unexpected(WebSessionFailure::keyringFailed);
        return afterFailure(*failure.computer);
    };
    // Reads the access token at each call: the second request carries the refreshed one, with the
    // same challenge.
    auto request = [&] { return client.webSession(authorization.accessToken, challenge, destination); };
    auto ticket = [&](double lifetime) {
        // The lifetime counts from the moment the answer is handled: 30 seconds give an expiry of
        // now plus 30.
        return WebSessionTicket{client.webSessionURL(), std::string(WebSessionExchange::contextCookieName), verifier,
                                now_().adding(lifetime)};
    };

    if (isExpiring(authorization)) {
        if (auto refreshed = refresh(authorization, client); !refreshed) return afterRefreshFailure(refreshed.error());
    }
    auto lifetime = request();
    if (lifetime) return ticket(*lifetime);
    switch (lifetime.error()) {
        case OwnerDeviceFailure::unsupported:
            return statusCheck();
        case OwnerDeviceFailure::unreachable:
            return std::unexpected(WebSessionFailure::unreachable);
        case OwnerDeviceFailure::rejected:
            break;
    }
    // The access token was refused: one refresh, then the same verifier once more.
    if (auto refreshed = refresh(authorization, client); !refreshed) return afterRefreshFailure(refreshed.error());
    // There is no third attempt: a token refused straight after a refresh means the device is
    // refused, and the item is deleted.
    auto second = request();
    if (second) return ticket(*second);
    return afterFailure(second.error());
}

}  // namespace velmora
