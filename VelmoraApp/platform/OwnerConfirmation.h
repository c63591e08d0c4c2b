#pragma once

namespace velmora {

// The answer of the device owner's check before a review.
enum class OwnerConfirmation {
    confirmed,
    // Refused, dismissed, or left unanswered at the password dialog.
    notConfirmed,
    // Nothing could ask: no authentication agent runs for this session.
    noAgent,
    // Nothing could ask: our polkit action is not installed.
    actionNotInstalled,
    // Nothing could ask: no polkit on this device (no system bus, or no
    // polkit on it).
    noPolkit,
    // Nothing could ask: polkit is there but did not answer within its
    // bound, or failed.
    polkitFailed,
};

// Whether the owner could not even be asked (the person should hear why).
constexpr bool couldNotAsk(OwnerConfirmation answer) {
    return answer == OwnerConfirmation::noAgent || answer == OwnerConfirmation::actionNotInstalled ||
           answer == OwnerConfirmation::noPolkit || answer == OwnerConfirmation::polkitFailed;
}

}  // namespace velmora
