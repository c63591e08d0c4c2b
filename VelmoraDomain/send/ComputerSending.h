#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>

#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/send/SendStatus.h"
#include "VelmoraDomain/send/WithdrawOutcome.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// Moves outbox items to the owner's computer. Every call blocks (never on
// the GUI thread) and never fails: each outcome is a value. A triggered stop
// token ends a call at its next wait or transfer.
class ComputerSending {
public:
    virtual ~ComputerSending() = default;

    // What the computer takes, to be stored as the outbox's destination;
    // nothing when the computer could not be asked.
    virtual std::optional<SendDestination> destination(const WebOrigin& computer, std::stop_token stop) const = 0;
    // Sends one draft whose payload lies at `payload` to the signed-in
    // computer and follows it; gives the item's next status.
    virtual SendStatus send(const SendDraft& draft, const std::filesystem::path& payload, const WebOrigin& to,
                            std::stop_token stop) const = 0;
    // Asks the computer to drop the draft's upload; of what happens, only a
    // keyring that failed the sign-in is reported.
    virtual WithdrawOutcome withdraw(const SendDraft& draft, const WebOrigin& from, std::stop_token stop) const = 0;
};

}  // namespace velmora
