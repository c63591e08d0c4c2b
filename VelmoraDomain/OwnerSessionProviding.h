#pragma once

#include <expected>
#include <optional>
#include <string>

#include "VelmoraDomain/Computer.h"
#include "VelmoraDomain/OwnerSessionState.h"
#include "VelmoraDomain/SignInFailure.h"
#include "VelmoraDomain/WebSessionFailure.h"
#include "VelmoraDomain/WebSessionTicket.h"

namespace velmora {

// How the application uses the owner session, live or stand-by. Every call
// blocks (sign-in for as long as the sign-in sheet is open) and is safe from
// any thread; never call one on the GUI thread.
class OwnerSessionProviding {
public:
    virtual ~OwnerSessionProviding() = default;

    // Whether a usable authorization is stored, and how its computer answers.
    virtual OwnerSessionState restore() = 0;
    // The stored computer, without asking it anything.
    virtual std::optional<Computer> storedComputer() { return std::nullopt; }
    virtual std::expected<Computer, SignInFailure> signIn() = 0;
    // Never fails; afterwards nothing is stored.
    virtual void signOut() = 0;
    // A one-time ticket for a browser session that opens at `destination`, an
    // in-site path already passed through WebSessionExchange::destination.
    virtual std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) = 0;
};

}  // namespace velmora
