#pragma once

#include <cstdint>
#include <string>

#include "VelmoraDomain/base/Date.h"

namespace velmora {

// Another app or device that asked the computer for access and waits for the
// owner's decision until `expiresAt`.
struct WaitingClient {
    // Position in the computer's list, skipped entries counted: unique within
    // one answer only.
    std::int64_t id = 0;
    std::string label;  // never empty
    Date expiresAt;

    WaitingClient(std::int64_t id, std::string label, Date expiresAt)
        : id(id), label(std::move(label)), expiresAt(expiresAt) {}

    // Whole minutes from `moment` until the expiry, rounded up, at least 1
    // (a lapsed client still reads 1); capped where the count would not fit.
    std::int64_t minutesLeft(Date moment) const;

    bool operator==(const WaitingClient&) const = default;
};

}  // namespace velmora
