#pragma once

#include <string_view>

namespace velmora {

// One path component that names an entry inside its folder: not empty, not
// "." or "..", without "/" or NUL.
bool isPlainComponent(std::string_view name);

}  // namespace velmora
