/*
 * Converts transport failures to fixed names and back. Both directions search one shared table, so
 * a name that was written out reads back as the same value.
 */
#include "VelmoraDomain/base/TransportFailure.h"

#include <array>
#include <ostream>
#include <utility>

namespace velmora {
namespace {

// Holds one entry per enumerator. A new enumerator needs a line here and a larger size, or its
// text becomes "other" and its own name is not recognised.
constexpr std::array<std::pair<TransportFailure, std::string_view>, 11> names{{
    {TransportFailure::unsupportedAddress, "unsupportedAddress"},
    {TransportFailure::invalidRequest, "invalidRequest"},
    {TransportFailure::cannotConnect, "cannotConnect"},
    {TransportFailure::timedOut, "timedOut"},
    {TransportFailure::secureConnectionFailed, "secureConnectionFailed"},
    {TransportFailure::connectionLost, "connectionLost"},
    {TransportFailure::badServerResponse, "badServerResponse"},
    {TransportFailure::responseTooLarge, "responseTooLarge"},
    {TransportFailure::fileUnreadable, "fileUnreadable"},
    {TransportFailure::cancelled, "cancelled"},
    {TransportFailure::other, "other"},
}};

}  // namespace

std::string_view toText(TransportFailure value) {
    for (const auto& [item, text] : names)
        if (item == value) return text;
    return "other";
}

// The match is exact and case-sensitive; an unknown name gives nullopt, not `other`.
std::optional<TransportFailure> transportFailureFromText(std::string_view text) {
    for (const auto& [item, name] : names)
        if (name == text) return item;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, TransportFailure value) { return out << toText(value); }

}  // namespace velmora
