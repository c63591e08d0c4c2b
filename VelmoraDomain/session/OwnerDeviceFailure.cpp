/*
 * Converts device API failures to text and back through one table, so both directions and the
 * stream output agree on the names.
 */
#include "VelmoraDomain/session/OwnerDeviceFailure.h"

#include <array>
#include <ostream>
#include <utility>

namespace velmora {
namespace {

constexpr std::array<std::pair<OwnerDeviceFailure, std::string_view>, 3> names{{
    {OwnerDeviceFailure::unsupported, "unsupported"},
    {OwnerDeviceFailure::rejected, "rejected"},
    {OwnerDeviceFailure::unreachable, "unreachable"},
}};

}  // namespace

std::string_view toText(OwnerDeviceFailure value) {
    for (const auto& [item, text] : names)
        if (item == value) return text;
    // A value without a row reads as "unreachable", so a new enumerator needs its own row or its
    // text converts back to a different failure.
    return "unreachable";
}

std::optional<OwnerDeviceFailure> ownerDeviceFailureFromText(std::string_view text) {
    for (const auto& [item, name] : names)
        if (name == text) return item;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, OwnerDeviceFailure value) { return out << toText(value); }

}  // namespace velmora
