#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/session/DeviceAccessProviding.h"
#include "VelmoraDomain/keyring/DeviceSecretStoring.h"
#include "VelmoraDomain/base/HTTPTransport.h"
#include "VelmoraDomain/session/LiveConfiguration.h"
#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "VelmoraDomain/session/OwnerDeviceFailure.h"
#include "VelmoraDomain/session/OwnerSessionProviding.h"
#include "VelmoraDomain/session/SerialGate.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "VelmoraDomain/session/WebAuthenticating.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The owner session of a live configuration: signs this device in, keeps its
// authorization in the keyring, restores, refreshes and revokes it, and hands
// out access tokens and web-session tickets.
//
// A plain value: its collaborators are fixed at construction, and copies share
// one SerialGate. The keyring item is the only state; every call reads it
// afresh. Everything that reads the item and may change it (restore, stored
// computer, device access, web-session opening, sign-out) runs through the
// gate, one at a time in order of arrival, so a refresh is written back before
// the next operation reads the item and no two callers ever present the same
// refresh token. Sign-in does not take the gate, nor does the look at the
// keyring with which a sign-out starts (a read that changes nothing), so the
// person hears at once whether the sign-out goes through. No gated operation
// can be cancelled: a refresh abandoned after the computer rotated the tokens
// would lose the authorization.
class LiveOwnerSession : public OwnerSessionProviding, public DeviceAccessProviding {
public:
    // This device's name for the sign-in page, or none. May block.
    using DeviceName = std::function<std::optional<std::string>()>;

    // Seconds before the stored expiry at which an access token counts as expiring.
    static constexpr double expiryMargin = 60;

    LiveOwnerSession(const LiveConfiguration& configuration, std::shared_ptr<DeviceSecretStoring> secretStore,
                     std::shared_ptr<WebAuthenticating> authenticator, std::shared_ptr<HTTPTransport> transport,
                     DeviceName deviceName, Clock now);

    const WebOrigin& control() const { return control_; }

    OwnerSessionState restore() override;
    std::expected<std::optional<Computer>, KeyringReadFailure> storedComputer() override;
    std::expected<Computer, SignInFailure> signIn() override;
    std::expected<void, SignOutFailure> signOut(KeyringUnlock unlock, const SignOutProceeding& proceeding) override;
    std::expected<RecordedSignOutEnd, SignOutFailure> finishSignOut(const std::optional<std::string>& deviceID,
                                                                    const std::function<void()>& proceeding) override;
    std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) override;
    DeviceAccess deviceAccess(const std::optional<std::string>& replacing) override;

private:
    // The operations themselves, run inside the gate on a copy of the session.
    OwnerSessionState restoreNow() const;
    std::expected<std::optional<Computer>, KeyringReadFailure> storedComputerNow() const;
    std::expected<void, SignOutFailure> signOutNow() const;
    std::expected<RecordedSignOutEnd, SignOutFailure> finishSignOutNow(const std::optional<std::string>& deviceID,
                                                                       const std::function<void()>& proceeding) const;
    DeviceAccess deviceAccessNow(const std::optional<std::string>& replacing) const;
    std::expected<WebSessionTicket, WebSessionFailure> openWebSessionNow(const std::string& destination) const;

    // Reading the keyring item: the load result and, when it held data, the
    // authorization decoded from it (none when refused).
    struct Reading {
        DeviceSecretLoadResult::Case outcome;
        std::optional<StoredAuthorization> authorization;
        DeviceSecretStoreFailure failure;  // when the outcome is failed
    };
    Reading read() const;
    // Why a sign-out must keep the session after this reading; none when it
    // may go on.
    static std::optional<SignOutFailure> keepsSession(const Reading& reading);
    // Deletes the item; a failed delete is ignored.
    void forget() const;
    // Revokes what `reading` holds, then deletes the item; fails when the
    // keyring will not delete it.
    std::expected<void, SignOutFailure> revokeAndDelete(const Reading& reading) const;

    OwnerDeviceClient deviceClient(const StoredAuthorization& authorization) const;
    // Whether the access token expires at or before now + the margin.
    bool isExpiring(const StoredAuthorization& authorization) const;
    // Why a refresh failed: the computer's answer, or none when the computer
    // gave new tokens that the keyring could not keep.
    struct RefreshFailure {
        std::optional<OwnerDeviceFailure> computer;
        bool keyringFailed() const { return !computer.has_value(); }
    };
    // Trades the refresh token for new tokens, writes them to the keyring and
    // then into `authorization`. A failed exchange leaves both the item and
    // `authorization` untouched. A failed save goes on when the item, read
    // back, holds the new tokens; otherwise they are revoked and the item is
    // left as it was.
    std::expected<void, RefreshFailure> refresh(StoredAuthorization& authorization,
                                                const OwnerDeviceClient& client) const;

    WebOrigin control_;
    std::shared_ptr<DeviceSecretStoring> secretStore_;
    std::shared_ptr<WebAuthenticating> authenticator_;
    std::shared_ptr<HTTPTransport> transport_;
    DeviceName deviceName_;
    Clock now_;
    std::shared_ptr<SerialGate> gate_;
};

}  // namespace velmora
