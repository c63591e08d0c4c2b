#pragma once

#include <iosfwd>
#include <string_view>

namespace velmora {

// Why a sign-out did not finish. Locked or unavailable before anything was
// revoked: the session stays. keyringFailed: the keyring would not delete
// the item (or read it, for a sign-out that must know which one it is), so
// the sign-out is left to finish later.
enum class SignOutFailure {
    keyringLocked,       // the keyring stayed locked
    keyringUnavailable,  // no keyring answered
    keyringFailed,       // the keyring answered with another failure
};

// How a sign-out left to finish by an earlier run ended.
enum class RecordedSignOutEnd {
    signedOut,   // that authorization is revoked and deleted, or was gone already
    superseded,  // another sign-in has replaced it since: nothing was touched
};

// Whether a sign-out may ask the keyring to unlock itself (its own prompt).
enum class KeyringUnlock {
    ask,    // the owner's own sign-out: asks once
    never,  // clean-up after the computer refused this device
};

std::string_view toText(SignOutFailure failure);
std::ostream& operator<<(std::ostream& out, SignOutFailure value);

}  // namespace velmora
