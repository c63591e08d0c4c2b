/*
 * Adds a GET endpoint to a fake computer, answering with a list and an address the test can
 * change. Both sit in one shared state that the responder also holds, so a setter shows in the
 * next answer and the endpoint still works after the FakeApprovals object is gone.
 */
#include "tests/support/FakeApprovals.h"

#include <mutex>

#include "tests/support/FakeRequestChecks.h"

namespace velmora {

struct FakeApprovals::State {
    mutable std::mutex mutex;
    std::vector<Waiting> waiting;
    std::string reviewURI;

    nlohmann::json body() const {
        // The mutex is not recursive, so callers must not already hold it.
        std::lock_guard lock(mutex);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& entry : waiting) list.push_back({{"label", entry.label}, {"expires_in", entry.expiresIn}});
        return {{"waiting", list}, {"review_uri", reviewURI}};
    }
};

FakeApprovals::FakeApprovals(FakeComputer& computer) : state_(std::make_shared<State>()) {
    state_->reviewURI = computer.url("/_system/agents");
    // The endpoint lives in the computer's own table, so the computer outlives it.
    FakeComputer* owner = &computer;
    computer.addEndpoint({
        .name = approvalsEndpoint,
        .pathPattern = "/_system/device/approvals",
        .methods = {"GET"},
        .check =
            [](const RecordedRequest& request) {
                return fakecheck::first(fakecheck::accept(request, "application/json"), fakecheck::noBody(request),
                                        fakecheck::bearer(request));
            },
        .respond =
            [state = state_, owner](const RecordedRequest& request) {
                // Drops the seven characters of "Bearer ", so "Bearer abc" gives "abc". A shorter
                // header would make substr throw, so this relies on the bearer check having passed
                // first.
                const std::string token = request.header("Authorization").value_or("").substr(7);
                if (!owner->acceptsAccessToken(token)) return FakeAnswer::error(401, "invalid_token");
                return FakeAnswer::json(200, state->body());
            },
    });
}

void FakeApprovals::setWaiting(std::vector<Waiting> waiting) {
    std::lock_guard lock(state_->mutex);
    state_->waiting = std::move(waiting);
}

void FakeApprovals::setReviewURI(std::string address) {
    std::lock_guard lock(state_->mutex);
    state_->reviewURI = std::move(address);
}

nlohmann::json FakeApprovals::body() const { return state_->body(); }

}  // namespace velmora
