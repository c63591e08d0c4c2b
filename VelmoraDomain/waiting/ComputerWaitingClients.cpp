/*
 * Runs one question about waiting clients as a chain: configuration, token, list, and after a
 * rejected token one more token and list. A step that fails ends the chain with an empty answer.
 * The state of a call lives in its locals.
 */
#include "VelmoraDomain/waiting/ComputerWaitingClients.h"

#include "VelmoraDomain/waiting/OwnerDeviceApprovals.h"
#include "VelmoraDomain/session/OwnerDeviceClient.h"

namespace velmora {

ComputerWaitingClients::ComputerWaitingClients(std::shared_ptr<DeviceAccessProviding> access, WebOrigin control,
                                               std::shared_ptr<HTTPTransport> transport, Clock now)
    : access_(std::move(access)), control_(std::move(control)), transport_(std::move(transport)), now_(std::move(now)) {}

WaitingClients ComputerWaitingClients::waitingClients(const WebOrigin& computer, std::stop_token stop) {
    const OwnerDeviceClient client(computer, control_, transport_);
    // No token is asked for a computer that lists no waiting clients.
    const auto offered = OwnerDeviceApprovals::offersApprovals(client, stop);
    if (!offered || !*offered) return WaitingClients::none();

    // A token for another computer (say, signed in elsewhere meanwhile) is
    // never sent to this one.
    bool keyringFailed = false;
    auto tokenFor = [&](const std::optional<std::string>& replacing) -> std::optional<std::string> {
        const DeviceAccess access = access_->deviceAccess(replacing);
        // Set afresh on each call and before the early return, so noToken() reports the latest
        // attempt, not the first one.
        keyringFailed = access.kind() == DeviceAccess::Case::keyringFailed;
        // The kind is tested first, so computer() and accessToken() are read only from an access
        // that is available.
        if (access.kind() != DeviceAccess::Case::available || access.computer() != computer) return std::nullopt;
        return access.accessToken();
    };
    auto noToken = [&] { return keyringFailed ? WaitingClients::keyringFailedSignIn() : WaitingClients::none(); };

    const auto token = tokenFor(std::nullopt);
    if (!token) return noToken();
    auto first = OwnerDeviceApprovals::approvals(client, *token, now_, stop);
    if (first) return std::move(*first);
    // Only a rejected token is worth replacing; with an unreachable computer, a new one would not
    // help.
    if (first.error() != OwnerDeviceFailure::rejected) return WaitingClients::none();

    // Names the refused token, so that the session can tell which one to replace.
    const auto replaced = tokenFor(*token);
    if (!replaced) return noToken();
    auto second = OwnerDeviceApprovals::approvals(client, *replaced, now_, stop);
    if (second) return std::move(*second);
    // A second rejection ends here too: at most two list requests go out per call.
    return WaitingClients::none();
}

}  // namespace velmora
