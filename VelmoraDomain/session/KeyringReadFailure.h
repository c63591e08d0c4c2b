#pragma once

#include <iosfwd>
#include <string_view>

namespace velmora {

// Why the stored authorization could not be read. The item is kept: a later
// read may find it again.
enum class KeyringReadFailure {
    locked,       // the keyring is locked
    unavailable,  // no keyring answered
    failed,       // the keyring answered with another failure
};

std::string_view toText(KeyringReadFailure failure);
std::ostream& operator<<(std::ostream& out, KeyringReadFailure value);

}  // namespace velmora
