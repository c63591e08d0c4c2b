#pragma once

#include <string>

namespace velmora {

// A random (version 4) UUID in its usual text form: 36 characters,
// upper-case hexadecimal digits and four "-".
std::string randomUUID();

}  // namespace velmora
