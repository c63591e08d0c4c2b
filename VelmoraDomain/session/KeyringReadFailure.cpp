/*
 * Names each keyring read failure in one word and streams it by that same word.
 */
#include "VelmoraDomain/session/KeyringReadFailure.h"

#include <ostream>

namespace velmora {

std::string_view toText(KeyringReadFailure failure) {
    switch (failure) {
        case KeyringReadFailure::locked:
            return "locked";
        case KeyringReadFailure::unavailable:
            return "unavailable";
        case KeyringReadFailure::failed:
            return "failed";
    }
    // Reached only by a value outside the enumeration, which then reads as the general failure.
    return "failed";
}

std::ostream& operator<<(std::ostream& out, KeyringReadFailure value) { return out << toText(value); }

}  // namespace velmora
