#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/FakeComputer.h"

namespace velmora {

// The computer's list of waiting clients, added to a FakeComputer (whose
// default configuration already names its "approvals_endpoint").
//
// Endpoint (name for enqueue/requests):
//   "approvals"  GET "/_system/device/approvals" with exactly one
//                "Accept: application/json", no body and one bearer token
//                (else 406, 400 or 401, taking no scripted answer). A token
//                that is not one of the computer's live access tokens is 401
//                "invalid_token"; otherwise {"waiting": [{"label",
//                "expires_in"}...], "review_uri"} from the state below.
class FakeApprovals {
public:
    static constexpr const char* approvalsEndpoint = "approvals";

    struct Waiting {
        std::string label;
        double expiresIn = 600;
    };

    explicit FakeApprovals(FakeComputer& computer);
    FakeApprovals(const FakeApprovals&) = delete;
    FakeApprovals& operator=(const FakeApprovals&) = delete;

    void setWaiting(std::vector<Waiting> waiting);
    // The review address answered; the computer's "/_system/agents" page at first.
    void setReviewURI(std::string address);
    // The body answered now.
    nlohmann::json body() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora
