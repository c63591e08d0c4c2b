#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// What a component may use to call the computer on the owner's behalf.
// Carries an access token: its text never shows the token.
class DeviceAccess {
public:
    enum class Case {
        available,    // the signed-in computer and an access token that is not expiring
        signedOut,    // no usable authorization (none, unreadable, or refused and deleted)
        unreachable,  // the keyring cannot be read now, or a refresh could not reach the computer
        keyringFailed,  // a refresh's new tokens could not be saved and were revoked; the item is kept
    };

    static DeviceAccess available(WebOrigin computer, std::string accessToken) {
        return DeviceAccess(Case::available, std::move(computer), std::move(accessToken));
    }
    static DeviceAccess signedOut() { return DeviceAccess(Case::signedOut, std::nullopt, {}); }
    static DeviceAccess unreachable() { return DeviceAccess(Case::unreachable, std::nullopt, {}); }
    static DeviceAccess keyringFailed() { return DeviceAccess(Case::keyringFailed, std::nullopt, {}); }

    Case kind() const { return kind_; }
    // Present exactly when available.
    const std::optional<WebOrigin>& computer() const { return computer_; }
    // Empty unless available.
    const std::string& accessToken() const { return accessToken_; }

    bool operator==(const DeviceAccess&) const = default;

private:
    DeviceAccess(Case kind, std::optional<WebOrigin> computer, std::string accessToken)
        : kind_(kind), computer_(std::move(computer)), accessToken_(std::move(accessToken)) {}

    Case kind_;
    std::optional<WebOrigin> computer_;
    std::string accessToken_;
};

inline std::ostream& operator<<(std::ostream& out, const DeviceAccess& access) {
    switch (access.kind()) {
        case DeviceAccess::Case::available:
            return out << "available(" << *access.computer() << ", <redacted access token>)";
        case DeviceAccess::Case::signedOut:
            return out << "signedOut";
        case DeviceAccess::Case::unreachable:
            return out << "unreachable";
        case DeviceAccess::Case::keyringFailed:
            return out << "keyringFailed";
    }
    return out;
}
inline void PrintTo(const DeviceAccess& access, std::ostream* out) { *out << access; }

}  // namespace velmora
