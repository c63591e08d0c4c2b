#pragma once

#include <functional>
#include <string_view>

namespace velmora {

// Our polkit action; its policy (auth_self) is installed with the program.
inline constexpr std::string_view reviewClientsAction = "org.velmora.review-clients";

// Asks polkit whether the device owner proves their presence for
// reviewClientsAction: an authentication agent asks for the user's own
// password. `reply` runs once, from the main loop: true only on a positive
// answer; no polkit, no agent, an action not installed or any error give
// false. Main thread.
void confirmDeviceOwner(std::move_only_function<void(bool)> reply);

}  // namespace velmora
