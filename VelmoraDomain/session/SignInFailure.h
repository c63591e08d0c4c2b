#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace velmora {

// Why a sign-in ended without a signed-in computer.
enum class SignInFailure {
    unavailable,
    cancelled,
    noComputer,
    computerPending,
    computerFailed,
    unsupportedComputer,
    computerUnreachable,
    denied,
    failed,
    keyringLocked,       // the authorization could not be stored: the keyring is locked
    keyringUnavailable,  // the authorization could not be stored: no keyring answered
};

std::string_view toText(SignInFailure failure);
std::optional<SignInFailure> signInFailureFromText(std::string_view text);
std::ostream& operator<<(std::ostream& out, SignInFailure value);

}  // namespace velmora
