#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace velmora {

// The failure of every call to a computer's device API.
enum class OwnerDeviceFailure {
    unsupported,  // the computer offers no device API this client accepts
    rejected,     // the computer refuses the credentials presented
    unreachable,  // no usable answer
};

std::string_view toText(OwnerDeviceFailure failure);
std::optional<OwnerDeviceFailure> ownerDeviceFailureFromText(std::string_view text);
std::ostream& operator<<(std::ostream& out, OwnerDeviceFailure value);

}  // namespace velmora
