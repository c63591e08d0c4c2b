/*
 * Translates sheet failures to text and back through one shared table, so the two directions
 * cannot drift apart.
 */
#include "VelmoraDomain/session/WebAuthenticationFailure.h"

#include <array>
#include <ostream>
#include <utility>

namespace velmora {
namespace {

// A new enumerator needs a row here and a larger count; without the row, toText() reads it as
// "failed".
constexpr std::array<std::pair<WebAuthenticationFailure, std::string_view>, 3> names{{
    {WebAuthenticationFailure::cancelled, "cancelled"},
    {WebAuthenticationFailure::unavailable, "unavailable"},
    {WebAuthenticationFailure::failed, "failed"},
}};

}  // namespace

std::string_view toText(WebAuthenticationFailure value) {
    for (const auto& [item, text] : names)
        if (item == value) return text;
    return "failed";
}

// Matches exactly: "Cancelled" gives nullopt, not cancelled or failed.
std::optional<WebAuthenticationFailure> webAuthenticationFailureFromText(std::string_view text) {
    for (const auto& [item, name] : names)
        if (name == text) return item;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, WebAuthenticationFailure value) { return out << toText(value); }

}  // namespace velmora
