#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeAnswer.h"
#include "tests/support/FakeComputer.h"

namespace velmora {

// The computer's uploads, added to a FakeComputer. Bearer tokens are the
// computer's live access tokens (FakeComputer::issueTokens); each slot has a
// token of its own. Every request is checked as strictly as the real
// computer would; a refused request takes no scripted answer.
//
// Endpoints (names for enqueue/requests):
//   "uploads"      POST form ("Accept", then "Content-Type", then
//                  "Authorization") with exactly operation_id (32 lower-case
//                  hex digits), filename (not empty), size_bytes (decimal, at
//                  most the configuration's "upload_max_bytes", else 413
//                  "upload-too-large") and sha256 (64 lower-case hex digits):
//                  a new operation with a slot, or, for a known operation with
//                  the same fields, its current answer (409
//                  "operation-conflict" for other fields).
//                  GET or DELETE "?operation_id=<id>" (the only query item),
//                  bearer, no body: the operation's state, next from the poll
//                  script; DELETE cancels it. An unknown operation is 404
//                  "unknown-operation".
//   "upload-slot"  POST "/_system/device/uploads/<phone>/<slot>" with
//                  "Accept: application/json", "Content-Type:
//                  application/octet-stream", one "Content-Length" and no
//                  chunked framing, the slot's own bearer token (401
//                  otherwise), a body of exactly the announced length and
//                  SHA-256 (422 "size-mismatch" / "digest-mismatch"); an
//                  unknown slot is 404 "missing-upload". Keeps the body's
//                  length and digest (and the bytes themselves while small),
//                  then answers "received".
// A state request on a received operation answers "succeeded" with a Thing
// named after the file, unless the poll script says otherwise.
class FakeUploads {
public:
    static constexpr const char* uploadsEndpoint = "uploads";
    static constexpr const char* slotEndpoint = "upload-slot";
    // Bodies up to this size are kept whole.
    static constexpr std::size_t keptBytes = 1 << 20;

    struct Options {
        // The first path piece of every slot: the computer's name for this device.
        std::string phone = "phone-1";
    };

    // One scripted answer to a state request (GET), taken in order by the next
    // acceptable state request of any known operation. A state step also
    // becomes the operation's state.
    class Poll {
    public:
        static Poll state(std::string name);  // "pending", "receiving", "received", "importing"
        static Poll importing() { return state("importing"); }
        static Poll succeeded(std::string thingID, std::optional<std::string> name);
        static Poll failed(std::optional<std::string> code, std::optional<std::string> message);
        static Poll cancelled() { return state("cancelled"); }
        // Any refusal: status with an "error" code and description when given.
        static Poll refusal(int status, std::string code = {}, std::string description = {});
        static Poll unauthorized() { return refusal(401, "invalid_token"); }
        static Poll serverError(int status = 500) { return Poll(std::nullopt, FakeAnswer::empty(status)); }

    private:
        friend class FakeUploads;
        struct Change {
            std::string state;
            std::optional<std::string> thingID;
            std::optional<std::string> thingName;
            std::optional<std::string> failureCode;
            std::optional<std::string> failureMessage;
        };
        Poll(std::optional<Change> change, std::optional<FakeAnswer> refusal)
            : change_(std::move(change)), refusal_(std::move(refusal)) {}
        std::optional<Change> change_;
        std::optional<FakeAnswer> refusal_;
    };

    // What the computer knows of one operation.
    struct Upload {
        std::string operationID;
        std::string filename;
        std::int64_t sizeBytes = 0;
        std::string sha256;
        std::string phone;
        std::string slot;
        std::string state;  // "pending" until the bytes arrive
        std::optional<std::string> thingID;
        std::optional<std::string> thingName;
        std::optional<std::string> failureCode;
        std::optional<std::string> failureMessage;
        // What arrived at the slot (the last accepted body).
        std::int64_t receivedBytes = 0;
        std::string receivedSha256;
        std::optional<std::string> receivedBody;  // only bodies of up to keptBytes
        int deliveries = 0;
    };

    explicit FakeUploads(FakeComputer& computer);
    FakeUploads(FakeComputer& computer, Options options);
    FakeUploads(const FakeUploads&) = delete;
    FakeUploads& operator=(const FakeUploads&) = delete;

    void scriptPolls(std::vector<Poll> polls);
    std::size_t pendingPolls() const;

    std::optional<Upload> upload(const std::string& operationID) const;
    std::vector<Upload> uploads() const;
    // The slot address and token of a known operation.
    std::optional<std::string> slotURL(const std::string& operationID) const;
    std::optional<std::string> slotToken(const std::string& operationID) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora
