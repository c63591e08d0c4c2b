#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "VelmoraApp/platform/OwnerConfirmation.h"

typedef struct _GError GError;
typedef struct _PolkitAuthorizationResult PolkitAuthorizationResult;

namespace velmora {

// Our polkit action; its policy (auth_self) is installed with the program.
inline constexpr std::string_view reviewClientsAction = "org.velmora.review-clients";

// How long the owner check waits.
struct OwnerCheckBounds {
    // For polkit itself: the authority and the check without a dialog.
    std::chrono::milliseconds polkit = std::chrono::seconds(5);
    // For the person at the password dialog; then the dialog is withdrawn.
    std::chrono::milliseconds dialog = std::chrono::minutes(5);
};

// Polkit's answer to one check as the owner's confirmation: `error` when the
// call failed (its result is then ignored), else `result`. A challenge left
// unanswered means no authentication agent could ask.
OwnerConfirmation ownerConfirmationOf(const GError* error, PolkitAuthorizationResult* result);

// Asks polkit whether the device owner proves their presence for
// reviewClientsAction: an authentication agent asks for the user's own
// password. First a check without a dialog within `bounds.polkit` (is polkit
// there, is the action installed, is a password needed at all), then the
// check with the dialog. `reply` runs once, from the main loop. Main thread.
void confirmDeviceOwner(std::move_only_function<void(OwnerConfirmation)> reply, OwnerCheckBounds bounds = {});

}  // namespace velmora
