#pragma once

#include <string_view>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The computer's own pages that the settings screen opens.
enum class ComputerPage { settings, clientAccess };

// "computer-settings", "client-access": the page's identity.
std::string_view toText(ComputerPage page);

// The page's address on `origin`: the origin's root address with the page's
// path, or the root address itself when that cannot be formed.
Url url(ComputerPage page, const WebOrigin& origin);

}  // namespace velmora
