#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace velmora {

// Why no web-session ticket could be had.
enum class WebSessionFailure {
    signedOut,    // no usable authorization, or the computer refused this device (deleted)
    unsupported,  // the computer accepts this device but offers no web-session exchange
    unreachable,  // the keyring cannot be read now, or the computer could not be reached
    keyringFailed,  // a refresh's new tokens could not be saved and were revoked; the item is kept
};

std::string_view toText(WebSessionFailure failure);
std::optional<WebSessionFailure> webSessionFailureFromText(std::string_view text);
std::ostream& operator<<(std::ostream& out, WebSessionFailure value);

}  // namespace velmora
