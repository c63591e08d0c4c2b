#pragma once

#include <string>
#include <vector>

#include "VelmoraApp/platform/OwnerConfirmation.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/waiting/WaitingClient.h"

namespace velmora {

// The sentences of the waiting-clients banner and of the "Needs you" rows,
// kept apart from GTK. Minutes left are those at `now`, the moment drawn.
struct WaitingClientsText {
    // "Desk asks to connect", "Desk and 1 other client ask to connect",
    // "Desk and 2 other clients ask to connect". `clients` is not empty.
    static std::string noticeTitle(const std::vector<WaitingClient>& clients);
    // The first client's minutes left while a review can open here; else the
    // way to review elsewhere. `clients` is not empty.
    static std::string noticeSubtitle(const std::vector<WaitingClient>& clients, bool canReview, Date now);
    // The detail line of one row.
    static std::string rowDetail(const WaitingClient& client, bool canReview, Date now);
    // Why "Review" showed nothing and what the person can do about it, in
    // their words; empty when the owner was asked.
    static std::string reviewProblem(OwnerConfirmation answer);
};

}  // namespace velmora
