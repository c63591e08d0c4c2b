#pragma once

#include <optional>
#include <string>

#include "VelmoraDomain/session/DeviceAccess.h"

namespace velmora {

// Hands out the signed-in computer and a usable access token. A caller whose
// token the computer refused names it in `replacing`, which makes the
// provider replace that token (unless someone already has). Blocks; safe from
// any thread; never fails. Never call it on the GUI thread.
class DeviceAccessProviding {
public:
    virtual ~DeviceAccessProviding() = default;

    virtual DeviceAccess deviceAccess(const std::optional<std::string>& replacing) = 0;
};

}  // namespace velmora
