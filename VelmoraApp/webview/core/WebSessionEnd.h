#pragma once

#include <ostream>
#include <string_view>

namespace velmora {

// How a web page ended the owner's session.
enum class WebSessionEnd {
    phoneRefused,    // the computer no longer accepts this device
    ownerSignedOut,  // the owner signed out on a page of the computer
    keyringFailed,   // the keyring could not keep this device's renewed sign-in
};

inline std::string_view toText(WebSessionEnd end) {
    switch (end) {
        case WebSessionEnd::phoneRefused:
            return "phoneRefused";
        case WebSessionEnd::ownerSignedOut:
            return "ownerSignedOut";
        case WebSessionEnd::keyringFailed:
            return "keyringFailed";
    }
    return "phoneRefused";
}

inline std::ostream& operator<<(std::ostream& out, WebSessionEnd end) { return out << toText(end); }

}  // namespace velmora
