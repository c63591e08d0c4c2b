#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Header fields in the order they are sent or arrived; names as written.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// The first field of that name, compared without regard to case.
std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name);

}  // namespace velmora
