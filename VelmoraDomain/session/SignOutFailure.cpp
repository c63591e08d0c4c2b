/*
 * Turns a sign-out failure into the spelling of its enumerator, for text and for streams; a value
 * outside the three cases falls past the switch and reads as keyringUnavailable.
 */
#include "VelmoraDomain/session/SignOutFailure.h"

#include <ostream>

namespace velmora {

std::string_view toText(SignOutFailure failure) {
    switch (failure) {
        case SignOutFailure::keyringLocked:
            return "keyringLocked";
        case SignOutFailure::keyringUnavailable:
            return "keyringUnavailable";
        case SignOutFailure::keyringFailed:
            return "keyringFailed";
    }
    return "keyringUnavailable";
}

std::ostream& operator<<(std::ostream& out, SignOutFailure value) { return out << toText(value); }

}  // namespace velmora
