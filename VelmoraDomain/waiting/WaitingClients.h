#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/waiting/WaitingClient.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// One answer about waiting clients: the kept entries in the computer's order
// and the checked address of the page where the owner reviews them.
struct WaitingClients {
    std::vector<WaitingClient> clients;
    std::optional<Url> review;
    // The keyring could not keep this device's renewed sign-in, which the
    // session revoked: the application must say so. No clients then.
    bool keyringFailed = false;

    WaitingClients(std::vector<WaitingClient> clients, std::optional<Url> review)
        : clients(std::move(clients)), review(std::move(review)) {}

    // No clients and no review address: what every failure shows as.
    static WaitingClients none() { return WaitingClients({}, std::nullopt); }
    // None, from a keyring that failed the sign-in.
    static WaitingClients keyringFailedSignIn() {
        WaitingClients answer = none();
        answer.keyringFailed = true;
        return answer;
    }

    // The review address as written, when it is an https address without user
    // or password on the computer's origin or the control origin; else none.
    static std::optional<Url> reviewLink(std::string_view text, const WebOrigin& computer, const WebOrigin& control);

    bool operator==(const WaitingClients&) const = default;
};

}  // namespace velmora
