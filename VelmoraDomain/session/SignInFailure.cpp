/*
 * Converts sign-in failures to text and back by searching one table, which the stream output uses
 * too.
 */
#include "VelmoraDomain/session/SignInFailure.h"

#include <array>
#include <ostream>
#include <utility>

namespace velmora {
namespace {

// The count must match the rows: a larger one would add rows with empty text, and empty text would
// then convert to a failure.
constexpr std::array<std::pair<SignInFailure, std::string_view>, 11> names{{
    {SignInFailure::unavailable, "unavailable"},
    {SignInFailure::cancelled, "cancelled"},
    {SignInFailure::noComputer, "noComputer"},
    {SignInFailure::computerPending, "computerPending"},
    {SignInFailure::computerFailed, "computerFailed"},
    {SignInFailure::unsupportedComputer, "unsupportedComputer"},
    {SignInFailure::computerUnreachable, "computerUnreachable"},
    {SignInFailure::denied, "denied"},
    {SignInFailure::failed, "failed"},
    {SignInFailure::keyringLocked, "keyringLocked"},
    {SignInFailure::keyringUnavailable, "keyringUnavailable"},
}};

}  // namespace

std::string_view toText(SignInFailure value) {
    for (const auto& [item, text] : names)
        if (item == value) return text;
    // A value without a row becomes "failed" and reads back as that.
    return "failed";
}

// The match is exact, so "nocomputer" gives none.
std::optional<SignInFailure> signInFailureFromText(std::string_view text) {
    for (const auto& [item, name] : names)
        if (name == text) return item;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, SignInFailure value) { return out << toText(value); }

}  // namespace velmora
