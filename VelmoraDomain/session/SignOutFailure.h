#pragma once

#include <iosfwd>
#include <string_view>

namespace velmora {

// Why a sign-out kept the session: the stored authorization could not be
// read, so nothing was revoked or deleted.
enum class SignOutFailure {
    keyringLocked,       // the keyring stayed locked
    keyringUnavailable,  // no keyring answered
};

// Whether a sign-out may ask the keyring to unlock itself (its own prompt).
enum class KeyringUnlock {
    ask,    // the owner's own sign-out: asks once
    never,  // clean-up after the computer refused this device
};

std::string_view toText(SignOutFailure failure);
std::ostream& operator<<(std::ostream& out, SignOutFailure value);

}  // namespace velmora
