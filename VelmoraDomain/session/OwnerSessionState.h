#pragma once

#include <optional>
#include <ostream>

#include "VelmoraDomain/session/Computer.h"

namespace velmora {

// What a restore found.
class OwnerSessionState {
public:
    enum class Case {
        signedIn,      // a usable authorization is stored; computer() says how it answered
        signedOut,     // none is usable: none stored, unreadable, or the keyring could not be read
        phoneRefused,  // the computer no longer accepts this device; the authorization is deleted
        keyringFailed,  // a refresh's new tokens could not be saved and were revoked; the item is kept
    };

    static OwnerSessionState signedIn(Computer computer) { return OwnerSessionState(Case::signedIn, std::move(computer)); }
    static OwnerSessionState signedOut() { return OwnerSessionState(Case::signedOut, std::nullopt); }
    static OwnerSessionState phoneRefused() { return OwnerSessionState(Case::phoneRefused, std::nullopt); }
    static OwnerSessionState keyringFailed() { return OwnerSessionState(Case::keyringFailed, std::nullopt); }

    Case kind() const { return kind_; }
    // Present exactly when signed in.
    const std::optional<Computer>& computer() const { return computer_; }

    bool operator==(const OwnerSessionState&) const = default;

private:
    OwnerSessionState(Case kind, std::optional<Computer> computer) : kind_(kind), computer_(std::move(computer)) {}

    Case kind_;
    std::optional<Computer> computer_;
};

inline std::ostream& operator<<(std::ostream& out, const OwnerSessionState& state) {
    switch (state.kind()) {
        case OwnerSessionState::Case::signedIn:
            return out << "signedIn(" << state.computer()->origin << ", " << toText(state.computer()->status) << ")";
        case OwnerSessionState::Case::signedOut:
            return out << "signedOut";
        case OwnerSessionState::Case::phoneRefused:
            return out << "phoneRefused";
        case OwnerSessionState::Case::keyringFailed:
            return out << "keyringFailed";
    }
    return out;
}

}  // namespace velmora
