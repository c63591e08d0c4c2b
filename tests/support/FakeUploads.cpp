/*
 * Adds two endpoints to a FakeComputer and plays the upload conversation behind them: announce a
 * file, send its bytes to a slot, ask for the state. Each endpoint pairs a check, which refuses
 * bad requests, with an answer that relies on what the check established. Both work on one shared
 * State, whose operations, slot tokens and poll script are guarded by one mutex. An operation
 * starts as pending, becomes received when its bytes arrive and succeeded at the next GET, unless
 * scripted polls or a DELETE decide otherwise.
 */
#include "tests/support/FakeUploads.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <regex>

#include "VelmoraDomain/base/Crypto.h"
#include "tests/support/FakeRequestChecks.h"

namespace velmora {
namespace {

using fakecheck::Refusal;

// The slot addresses handed out and the patterns that recognise them both build on this path, so
// they change together.
const std::string uploadsPath = "/_system/device/uploads";

bool isLowerHex(const std::string& text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Refuses leading zeros ("0" passes, "007" does not). The limit of 18 digits keeps the later
// std::stoll in range, as the largest 64-bit signed value has 19.
bool isDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 18 && (text == "0" || text.front() != '0') &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// rfind from position 0 tests only the start of the value: "Bearer abc" gives "abc", and a missing
// header or another scheme gives an empty string.
std::string bearerToken(const RecordedRequest& request) {
    auto value = request.header("Authorization").value_or("");
    return value.rfind("Bearer ", 0) == 0 ? value.substr(7) : std::string();
}

FakeAnswer invalidToken() {
    return FakeAnswer::error(401, "invalid_token").withHeader("WWW-Authenticate", "Bearer error=\"invalid_token\"");
}

FakeAnswer invalidRequest(const std::string& why) { return FakeAnswer::error(400, "invalid_request", why); }

// The first match wins. A missing name gives an empty string, just like a field with an empty
// value.
std::string field(const HeaderList& fields, const std::string& name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return {};
}

std::string randomHex(std::size_t bytes) { return hexEncode(secureRandomBytes(bytes)); }

}  // namespace

// Each factory fills exactly one of the two parts, a change or a refusal. answerUploads depends on
// that: it reads the change without a test once it has found no refusal.
FakeUploads::Poll FakeUploads::Poll::state(std::string name) {
    return Poll(Change{std::move(name), std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt);
}

FakeUploads::Poll FakeUploads::Poll::succeeded(std::string thingID, std::optional<std::string> name) {
    return Poll(Change{"succeeded", std::move(thingID), std::move(name), std::nullopt, std::nullopt}, std::nullopt);
}

FakeUploads::Poll FakeUploads::Poll::failed(std::optional<std::string> code, std::optional<std::string> message) {
    return Poll(Change{"failed", std::nullopt, std::nullopt, std::move(code), std::move(message)}, std::nullopt);
}

// Empty texts are left out of the body, so a refusal with a status alone carries an empty JSON
// object.
FakeUploads::Poll FakeUploads::Poll::refusal(int status, std::string code, std::string description) {
    nlohmann::json body = nlohmann::json::object();
    if (!code.empty()) body["error"] = code;
    if (!description.empty()) body["error_description"] = description;
    return Poll(std::nullopt, FakeAnswer::json(status, body));
}

// Shared by the handlers of both endpoints. The computer is held by plain pointer, so it must
// outlive the requests served here, and origin is read once, at construction.
struct FakeUploads::State {
    FakeComputer* computer = nullptr;
    std::string origin;
    Options options;

    mutable std::mutex mutex;
    std::map<std::string, Upload> uploads;
    // Keyed by operation id like uploads. An entry is written under the same lock as its upload
    // and neither is erased, so at() finds a token for every stored operation.
    std::map<std::string, std::string> slotTokens;
    std::deque<Poll> polls;

    std::string slotURL(const Upload& upload) const {
        return origin + uploadsPath + "/" + upload.phone + "/" + upload.slot;
    }

    // Under mutex.
    nlohmann::json answerFor(const Upload& upload) const {
        // The state decides what is shown: the slot address and token only while pending, the
        // thing object only once succeeded, the failure object only when failed. thing_id appears
        // whenever it is known.
        nlohmann::json answer = {{"state", upload.state}};
        if (upload.state == "pending")
            answer["upload"] = {{"uri", slotURL(upload)}, {"token", slotTokens.at(upload.operationID)}};
        if (upload.thingID) {
            answer["thing_id"] = *upload.thingID;
            nlohmann::json thing = {{"id", *upload.thingID}};
            if (upload.thingName) thing["name"] = *upload.thingName;
            if (upload.state == "succeeded") answer["thing"] = thing;
        }
        if (upload.state == "failed") {
            nlohmann::json failure = nlohmann::json::object();
            if (upload.failureCode) failure["code"] = *upload.failureCode;
            if (upload.failureMessage) failure["message"] = *upload.failureMessage;
            answer["failure"] = failure;
        }
        return answer;
    }

    Refusal checkUploads(const RecordedRequest& request) const {
        // Both checks run before first picks a result, so their order decides only which refusal
        // is reported.
        if (auto refusal = fakecheck::first(fakecheck::accept(request, "application/json"), fakecheck::bearer(request)))
            return refusal;
        if (!computer->acceptsAccessToken(bearerToken(request))) return invalidToken();
        if (request.method == "POST") {
            if (request.query) return invalidRequest("no query here");
            if (auto refusal = fakecheck::first(
                    fakecheck::contentType(request, "application/x-www-form-urlencoded"),
                    fakecheck::headersInOrder(request, {"Accept", "Content-Type", "Authorization"}),
                    fakecheck::formFieldsInOrder(request, {"operation_id", "filename", "size_bytes", "sha256"})))
                return refusal;
            const auto fields = request.formFields();
            if (!isLowerHex(field(fields, "operation_id"), 32) || field(fields, "filename").empty() ||
                !isDecimal(field(fields, "size_bytes")) || !isLowerHex(field(fields, "sha256"), 64))
                return invalidRequest("malformed upload fields");
            return std::nullopt;
        }
        if (auto refusal = fakecheck::noBody(request)) return refusal;
        const auto query = request.queryParameters();
        // The count is tested before query[0] is read. Comparing the raw query with one rebuilt
        // from the parsed pair also refuses a different spelling that parses to the same pair.
        if (!request.query || query.size() != 1 || query[0].first != "operation_id" ||
            *request.query != "operation_id=" + query[0].second || !isLowerHex(query[0].second, 32))
            return invalidRequest("expected exactly operation_id");
        return std::nullopt;
    }

    FakeAnswer answerUploads(const RecordedRequest& request) {
        // Must come before the lock: answerSlotRequest takes the same mutex, which is not
        // recursive.
        if (request.method == "POST") return answerSlotRequest(request.formFields());
        const std::string id = request.queryParameters().at(0).second;
        std::lock_guard lock(mutex);
        auto found = uploads.find(id);
        // An unknown operation returns here and leaves the script untouched.
        if (found == uploads.end()) return FakeAnswer::error(404, "unknown-operation");
        Upload& upload = found->second;
        if (request.method == "DELETE") {
            // Cancels from whatever state the operation is in and takes no scripted poll. From
            // then on checkSlot answers 404 for its slot.
            upload.state = "cancelled";
            return FakeAnswer::json(200, answerFor(upload));
        }
        // A scripted step wins over the normal progress, even for an operation that is cancelled
        // or still pending.
        if (!polls.empty()) {
            Poll poll = std::move(polls.front());
            polls.pop_front();
            // A scripted refusal is used up but leaves the operation as it was.
            if (poll.refusal_) return *poll.refusal_;
            const auto& change = *poll.change_;
            upload.state = change.state;
            // Thing details stay when a step has none, while failure details are overwritten by
            // every step. After failed("x", ...) and then importing, the failure code is gone but
            // an earlier thing id remains.
            if (change.thingID) upload.thingID = change.thingID;
            if (change.thingName) upload.thingName = change.thingName;
            upload.failureCode = change.failureCode;
            upload.failureMessage = change.failureMessage;
        } else if (upload.state == "received" || upload.state == "receiving" || upload.state == "importing") {
            // Without a script, one GET finishes an operation whose bytes are in. Pending, failed
            // and cancelled operations stay as they are.
            upload.state = "succeeded";
            // Uses the first eight digits of the id: "0123456789ab..." becomes "thing-01234567".
            if (!upload.thingID) upload.thingID = "thing-" + upload.operationID.substr(0, 8);
            if (!upload.thingName) upload.thingName = upload.filename;
        }
        return FakeAnswer::json(200, answerFor(upload));
    }

    FakeAnswer answerSlotRequest(const HeaderList& fields) {
        const std::string id = field(fields, "operation_id");
        const std::string filename = field(fields, "filename");
        // Does not throw after checkUploads, which has limited the field to at most 18 decimal
        // digits.
        const std::int64_t size = std::stoll(field(fields, "size_bytes"));
        const std::string sha256 = field(fields, "sha256");
        // Without the setting the limit is 0 and only an empty file is accepted. A size equal to
        // the limit passes.
        const auto limit = computer->configuration().value("upload_max_bytes", std::int64_t{0});
        if (size > limit) return FakeAnswer::error(413, "upload-too-large", "This file is larger than allowed.");

        // Held from the lookup to the insertion, so two simultaneous requests with one id cannot
        // both create an operation.
        std::lock_guard lock(mutex);
        auto found = uploads.find(id);
        if (found != uploads.end()) {
            const Upload& known = found->second;
            // Repeating an announcement with the same fields creates nothing new: while pending,
            // the client gets the same slot and token again.
            if (known.filename != filename || known.sizeBytes != size || known.sha256 != sha256)
                return FakeAnswer::error(409, "operation-conflict", "Another file has this operation id.");
            return FakeAnswer::json(200, answerFor(known));
        }
        Upload upload;
        upload.operationID = id;
        upload.filename = filename;
        upload.sizeBytes = size;
        upload.sha256 = sha256;
        upload.phone = options.phone;
        upload.slot = randomHex(16);
        upload.state = "pending";
        // The token must be stored before answerFor, which looks it up for a pending upload, and
        // the answer must be built before upload is moved into the map.
        slotTokens[id] = "slot-" + base64UrlEncode(secureRandomBytes(24));
        auto answer = answerFor(upload);
        uploads.emplace(id, std::move(upload));
        return FakeAnswer::json(200, answer);
    }

    // The operation whose slot the path names; under mutex.
    Upload* uploadAt(const std::string& path) {
        // The whole path must match, with exactly two non-empty pieces after the prefix. The
        // pattern is compiled once, on first use.
        static const std::regex pattern(uploadsPath + "/([^/]+)/([^/]+)");
        std::smatch match;
        if (!std::regex_match(path, match, pattern)) return nullptr;
        // The result points into the map, so callers use it only while they hold the lock.
        for (auto& [id, upload] : uploads)
            if (upload.phone == match[1].str() && upload.slot == match[2].str()) return &upload;
        return nullptr;
    }

    // The order of the tests fixes which refusal wins: request form first, then an unknown slot,
    // the token, the size and last the digest.
    Refusal checkSlot(const RecordedRequest& request) {
        if (auto refusal = fakecheck::first(fakecheck::accept(request, "application/json"),
                                            fakecheck::contentType(request, "application/octet-stream"),
                                            fakecheck::bearer(request)))
            return refusal;
        if (request.query) return invalidRequest("no query here");
        if (request.headerCount("Content-Length") != 1 || request.headerCount("Transfer-Encoding") != 0)
            return FakeAnswer::error(411, "length-required", "send one Content-Length and no chunks");
        if (auto refusal = fakecheck::headersInOrder(request, {"Accept", "Content-Type", "Content-Length", "Authorization"}))
            return refusal;

        // The expected values are copied out under the lock, so the body is hashed without holding
        // up other requests.
        std::string expectedToken;
        std::int64_t size = 0;
        std::string sha256;
        {
            std::lock_guard lock(mutex);
            Upload* upload = uploadAt(request.path);
            if (upload == nullptr || upload->state == "cancelled") return FakeAnswer::error(404, "missing-upload");
            expectedToken = slotTokens.at(upload->operationID);
            size = upload->sizeBytes;
            sha256 = upload->sha256;
        }
        if (bearerToken(request) != expectedToken) return invalidToken();
        // Both the header and the bytes that came must agree with the announced size. The header
        // is compared as text, so "007" does not pass for 7.
        if (request.header("Content-Length") != std::to_string(size) ||
            request.body.size() != static_cast<std::size_t>(size))
            return FakeAnswer::error(422, "size-mismatch", "The file is not the size announced.");
        if (hexEncode(Sha256::of(request.body)) != sha256)
            return FakeAnswer::error(422, "digest-mismatch", "The file is not the one announced.");
        return std::nullopt;
    }

    FakeAnswer answerSlot(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        // Looked up afresh, because the lock was released after checkSlot.
        Upload* upload = uploadAt(request.path);
        if (upload == nullptr) return FakeAnswer::error(404, "missing-upload");
        upload->receivedBytes = static_cast<std::int64_t>(request.body.size());
        upload->receivedSha256 = upload->sha256;  // checked before this answer
        // Up to 1 << 20 = 1048576 bytes are kept. A larger body clears a copy left by an earlier
        // delivery.
        upload->receivedBody =
            request.body.size() <= keptBytes ? std::optional<std::string>(request.body) : std::nullopt;
        ++upload->deliveries;
        // Only a pending operation moves on. Sending the bytes again raises deliveries but does
        // not take a succeeded operation back, and one cancelled since the check stays cancelled.
        if (upload->state == "pending") upload->state = "received";
        return FakeAnswer::json(200, answerFor(*upload));
    }
};

FakeUploads::FakeUploads(FakeComputer& computer) : FakeUploads(computer, Options{}) {}

FakeUploads::FakeUploads(FakeComputer& computer, Options options) : state_(std::make_shared<State>()) {
    state_->computer = &computer;
    state_->origin = computer.origin();
    state_->options = std::move(options);
    // The handlers hold this copy of the shared pointer, so the state lives as long as the
    // endpoints do, even after this object is gone.
    auto state = state_;
    computer.addEndpoint({
        .name = uploadsEndpoint,
        .pathPattern = uploadsPath,
        .methods = {"POST", "GET", "DELETE"},
        .check = [state](const RecordedRequest& request) { return state->checkUploads(request); },
        .respond = [state](const RecordedRequest& request) { return state->answerUploads(request); },
    });
    computer.addEndpoint({
        .name = slotEndpoint,
        .pathPattern = uploadsPath + "/[^/]+/[^/]+",
        .methods = {"POST"},
        .check = [state](const RecordedRequest& request) { return state->checkSlot(request); },
        .respond = [state](const RecordedRequest& request) { return state->answerSlot(request); },
    });
}

// Adds to the end of the queue, after steps that are still waiting.
void FakeUploads::scriptPolls(std::vector<Poll> polls) {
    std::lock_guard lock(state_->mutex);
    for (auto& poll : polls) state_->polls.push_back(std::move(poll));
}

std::size_t FakeUploads::pendingPolls() const {
    std::lock_guard lock(state_->mutex);
    return state_->polls.size();
}

std::optional<FakeUploads::Upload> FakeUploads::upload(const std::string& operationID) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->uploads.find(operationID);
    if (found == state_->uploads.end()) return std::nullopt;
    return found->second;
}

// Ordered by operation id, as the map is, not by time of arrival.
std::vector<FakeUploads::Upload> FakeUploads::uploads() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Upload> all;
    for (const auto& [id, upload] : state_->uploads) all.push_back(upload);
    return all;
}

// Gives the address in any state, whereas an answer to the client shows it only while the
// operation is pending.
std::optional<std::string> FakeUploads::slotURL(const std::string& operationID) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->uploads.find(operationID);
    if (found == state_->uploads.end()) return std::nullopt;
    return state_->slotURL(found->second);
}

std::optional<std::string> FakeUploads::slotToken(const std::string& operationID) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->slotTokens.find(operationID);
    if (found == state_->slotTokens.end()) return std::nullopt;
    return found->second;
}

}  // namespace velmora
