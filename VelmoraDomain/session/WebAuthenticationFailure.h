#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace velmora {

// How the sign-in sheet ended without reaching the callback.
enum class WebAuthenticationFailure {
    cancelled,    // the owner closed it
    unavailable,  // the system ended it, giving a reason
    failed,       // it could not start, or ended with any other error
};

std::string_view toText(WebAuthenticationFailure failure);
std::optional<WebAuthenticationFailure> webAuthenticationFailureFromText(std::string_view text);
std::ostream& operator<<(std::ostream& out, WebAuthenticationFailure value);

}  // namespace velmora
