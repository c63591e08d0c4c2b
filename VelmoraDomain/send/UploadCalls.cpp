/*
 * Builds the upload requests, runs them and sorts every outcome into an answer or a refusal. The
 * calls that prepare, send, query and cancel an upload all end in exchangeUpload: a 200 body goes
 * through AnswerBody and readAnswer, any other status through RefusalBody and uploadRefusal. A
 * prepared answer may hold a checked slot, whose address and token sendUpload then uses, while the
 * operation id names the same upload when its state is asked or it is cancelled. uploadLimit
 * stands apart: it reads the configuration document and reports an OwnerDeviceFailure. Nothing is
 * remembered here between calls.
 */
#include "VelmoraDomain/send/UploadCalls.h"

#include <utility>

#include "VelmoraDomain/base/StrictJson.h"
#include "VelmoraDomain/base/UnicodeText.h"
#include "VelmoraDomain/send/UploadConfiguration.h"

namespace velmora {
namespace {

// Counted in graphemes by graphemePrefix, so the cut text can be longer than 300 bytes.
constexpr std::size_t descriptionLimit = 300;

// An optional object member: nullptr when absent or null.
std::expected<const nlohmann::json*, JsonReadFailure> optionalObject(const nlohmann::json& object,
                                                                     std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    if (!found->is_object()) return std::unexpected(JsonReadFailure::wrongType);
    // The pointer leads into the caller's parsed document and must not be used after that document
    // is gone.
    return &*found;
}

// The 200 answer body, read strictly; only keys are checked here, meaning
// is judged by the caller.
struct AnswerBody {
    struct Upload {
        std::string uri;
        std::string token;
    };
    struct Failure {
        std::optional<std::string> code;
        std::optional<std::string> message;
    };

    std::string state;
    std::optional<std::string> thingID;
    std::optional<Upload> upload;
    std::optional<SentThing> thing;
    std::optional<Failure> failure;

    // Strict about the keys it knows: one with the wrong type, or a nested object without its
    // required key, makes the whole body unreadable. An "upload" that is an array, for example,
    // yields nothing even when "state" is fine. Other keys are ignored.
    static std::optional<AnswerBody> decode(std::string_view data) {
        auto json = parseJson(data);
        if (!json || !json->is_object()) return std::nullopt;
        AnswerBody body;
        auto state = requiredString(*json, "state");
        auto thingID = optionalString(*json, "thing_id");
        auto upload = optionalObject(*json, "upload");
        auto thing = optionalObject(*json, "thing");
        auto failure = optionalObject(*json, "failure");
        // This tests only whether each read succeeded. An absent optional member is a success that
        // holds nothing, so it passes here and is told apart below.
        if (!state || !thingID || !upload || !thing || !failure) return std::nullopt;
        body.state = std::move(*state);
        body.thingID = std::move(*thingID);
        // Two layers: `*upload` is the pointer inside the expected, null when the member is
        // absent, and `**upload` is the object itself.
        if (*upload != nullptr) {
            auto uri = requiredString(**upload, "uri");
            auto token = requiredString(**upload, "token");
            if (!uri || !token) return std::nullopt;
            body.upload = Upload{std::move(*uri), std::move(*token)};
        }
        if (*thing != nullptr) {
            auto id = requiredString(**thing, "id");
            auto name = optionalString(**thing, "name");
            if (!id || !name) return std::nullopt;
            body.thing = SentThing{std::move(*id), std::move(*name)};
        }
        if (*failure != nullptr) {
            auto code = optionalString(**failure, "code");
            auto message = optionalString(**failure, "message");
            if (!code || !message) return std::nullopt;
            body.failure = Failure{std::move(*code), std::move(*message)};
        }
        return body;
    }
};

// A refusal's body; unreadable reads as empty.
struct RefusalBody {
    std::optional<std::string> error;
    std::optional<std::string> description;

    static RefusalBody decode(std::string_view data) {
        auto json = parseJson(data);
        if (!json || !json->is_object()) return {};
        auto error = optionalString(*json, "error");
        auto description = optionalString(*json, "error_description");
        // One unreadable member drops both, so a 404 whose "error" is a number is later treated as
        // a 404 without an error code.
        if (!error || !description) return {};
        return {std::move(*error), std::move(*description)};
    }
};

// Gives meaning to a 200 body. An unreadable body or an unknown state counts as unreachable,
// because nothing can be concluded from it; a slot that fails its check is a refusal with its own
// sentence.
std::expected<UploadAnswer, UploadRefusal> readAnswer(const OwnerDeviceClient& client, std::string_view data) {
    auto body = AnswerBody::decode(data);
    if (!body) return std::unexpected(UploadRefusal::unreachable());
    auto state = uploadAnswerStateFromText(body->state);
    if (!state) return std::unexpected(UploadRefusal::unreachable());

    std::optional<UploadSlot> slot;
    if (body->upload) {
        slot = UploadSlot::checked(body->upload->uri, body->upload->token, client.computer(),
                                   client.endpointURL("uploads"));
        // The whole answer is given up here, so a caller never receives one whose offered slot was
        // silently dropped.
        if (!slot) return std::unexpected(UploadRefusal::refused(uploadSlotRefusedText));
    }
    // The id inside "thing" wins over "thing_id": with "a" in the first and "b" in the second, the
    // answer carries "a". It is copied, because body->thing is still moved into the answer below.
    std::optional<std::string> thingID = body->thing ? std::optional(body->thing->id) : body->thingID;
    std::optional<std::string> failureCode;
    std::optional<std::string> failureMessage;
    if (body->failure) {
        failureCode = std::move(body->failure->code);
        failureMessage = std::move(body->failure->message);
    }
    return UploadAnswer(*state, std::move(thingID), std::move(slot), std::move(body->thing), std::move(failureCode),
                        std::move(failureMessage));
}

// The uploads endpoint with "operation_id" as its only query item.
std::optional<HTTPRequest> operationRequest(const OwnerDeviceClient& client, const std::string& operationID,
                                            const std::string& accessToken) {
    // The id is encoded so that its characters are not read as query syntax.
    auto url = client.endpointURL("uploads").withQuery("operation_id=" + percentEncode(operationID));
    if (!url) return std::nullopt;
    return client.getRequest(*url, accessToken);
}

std::expected<UploadAnswer, UploadRefusal> sendThroughClient(const OwnerDeviceClient& client,
                                                             const HTTPRequest& request, std::stop_token stop) {
    // Capturing by reference is sound because exchangeUpload calls the performer before it returns
    // and does not keep it.
    return exchangeUpload(client, [&]() -> std::expected<HTTPResponse, TransportFailure> {
        // A client without a transport takes the same path as a failed exchange and ends as
        // unreachable.
        if (!client.transport()) return std::unexpected(TransportFailure::other);
        return client.transport()->data(request, stop);
    });
}

}  // namespace

std::expected<std::optional<std::int64_t>, OwnerDeviceFailure> uploadLimit(const OwnerDeviceClient& client,
                                                                           std::stop_token stop) {
    auto response = client.send(client.getRequest(client.endpointURL("configuration"), std::nullopt), stop);
    if (!response) return std::unexpected(OwnerDeviceFailure::unreachable);
    // A server error may pass, so 503 reads as unreachable; any other status, such as 404 or 302,
    // means that this computer does not offer the document.
    if (response->status != 200)
        return std::unexpected(response->status >= 500 ? OwnerDeviceFailure::unreachable
                                                       : OwnerDeviceFailure::unsupported);
    auto configuration = UploadConfiguration::decode(response->body);
    // The document must name the very origin that was asked; one issued for another origin is not
    // used.
    if (!configuration || configuration->issuer != client.computerOriginText())
        return std::unexpected(OwnerDeviceFailure::unsupported);
    // The endpoint must equal the client's own uploads address character for character, and the
    // limit must be above zero. If either is missing or differs, the call still succeeds but holds
    // no limit, which callers must tell apart from a failure.
    if (configuration->uploadEndpoint && *configuration->uploadEndpoint == client.endpointURL("uploads").text() &&
        configuration->uploadMaxBytes && *configuration->uploadMaxBytes > 0)
        return configuration->uploadMaxBytes;
    return std::optional<std::int64_t>();
}

std::expected<UploadAnswer, UploadRefusal> prepareUpload(const OwnerDeviceClient& client, const SendDraft& draft,
                                                         const std::string& accessToken, std::stop_token stop) {
    auto request = client.formRequest(client.endpointURL("uploads"),
                                      {
                                          {"operation_id", draft.operationID},
                                          {"filename", draft.filename},
                                          {"size_bytes", std::to_string(draft.sizeBytes)},
                                          {"sha256", draft.sha256},
                                      },
                                      std::nullopt);
    // The access token travels in this header and is not among the form fields.
    request.headers.emplace_back("Authorization", "Bearer " + accessToken);
    return sendThroughClient(client, request, stop);
}

std::expected<UploadAnswer, UploadRefusal> sendUpload(const OwnerDeviceClient& client, const UploadSlot& slot,
                                                      const PayloadFile& file, std::int64_t sizeBytes,
                                                      FileUploadTransport& transport, std::stop_token stop) {
    // The payload is not placed in the request; uploadOpenFile takes it from the open descriptor.
    // The length header and that call use the same sizeBytes, so they must stay in step.
    HTTPRequest request("POST", slot.url,
                        {
                            {"Accept", "application/json"},
                            {"Content-Type", "application/octet-stream"},
                            {"Content-Length", std::to_string(sizeBytes)},
                            {"Authorization", "Bearer " + slot.token},
                        },
                        {}, std::chrono::duration_cast<std::chrono::milliseconds>(OwnerDeviceClient::requestTimeout));
    // The client serves only to read the answer here; the bytes go through the separate file
    // transport. The size check sits inside the performer so that a mismatch becomes a transport
    // failure: with 1000 bytes announced and a 900-byte file, nothing is sent and the result is
    // unreachable.
    return exchangeUpload(client, [&]() -> std::expected<HTTPResponse, TransportFailure> {
        // Never send a file that is not what was measured.
        if (file.descriptor() < 0 || file.sizeBytes() != sizeBytes)
            return std::unexpected(TransportFailure::fileUnreadable);
        return transport.uploadOpenFile(request, file.descriptor(), sizeBytes, stop);
    });
}

std::expected<UploadAnswer, UploadRefusal> uploadState(const OwnerDeviceClient& client,
                                                       const std::string& operationID,
                                                       const std::string& accessToken, std::stop_token stop) {
    auto request = operationRequest(client, operationID, accessToken);
    // An address that cannot be built is reported as unreachable without sending anything.
    if (!request) return std::unexpected(UploadRefusal::unreachable());
    return sendThroughClient(client, *request, stop);
}

std::expected<UploadAnswer, UploadRefusal> cancelUpload(const OwnerDeviceClient& client,
                                                        const std::string& operationID,
                                                        const std::string& accessToken, std::stop_token stop) {
    auto request = operationRequest(client, operationID, accessToken);
    if (!request) return std::unexpected(UploadRefusal::unreachable());
    // Cancelling uses the same address and headers as asking for the state; only the method
    // differs.
    request->method = "DELETE";
    return sendThroughClient(client, *request, stop);
}

std::expected<UploadAnswer, UploadRefusal> exchangeUpload(const OwnerDeviceClient& client,
                                                          const UploadRequestPerformer& perform) {
    auto response = perform();
    // The kind of transport failure is dropped, so an unreadable file, a stopped request and a
    // lost connection look alike to the caller.
    if (!response) return std::unexpected(UploadRefusal::unreachable());
    // Only 200 counts as an answer. A 204 with an empty body goes on as a refusal and ends with
    // uploadRefusedText.
    if (response->status == 200) return readAnswer(client, response->body);
    auto body = RefusalBody::decode(response->body);
    return std::unexpected(uploadRefusal(response->status, body.error, body.description));
}

// The first matching rule wins, so the order carries meaning: specific codes and statuses must
// stay above the general ones.
UploadRefusal uploadRefusal(int status, const std::optional<std::string>& error,
                            const std::optional<std::string>& description) {
    std::optional<std::string> text;
    // An empty description counts as none, so that the fixed sentence is used instead of a blank
    // one.
    if (description && !description->empty()) text = graphemePrefix(*description, descriptionLimit);
    const auto is = [&](std::string_view code) { return error && *error == code; };

    // Without an error code, a 404 says that the endpoint itself is absent. With a code it may
    // concern one upload, and a code not listed below falls through to the final refusal.
    if (status == 404 && !error) return UploadRefusal::unsupported();
    if (status == 404 && (is("missing-upload") || is("unknown-operation"))) return UploadRefusal::missing();
    if (status == 401) return UploadRefusal::unauthorized();
    if (is("upload-unavailable")) return UploadRefusal::unsupported();
    // Tested before the status rules below: a 503 with "upload-busy" is busy, not unreachable.
    if (is("upload-busy") || is("computer-busy")) return UploadRefusal::busy();
    // Must come before the rule for 500 and above, which would otherwise turn a full computer into
    // an unreachable one.
    if (status == 507) return UploadRefusal::refused(text.value_or(uploadNoRoomText));
    if (status == 422) return UploadRefusal::integrity();
    if (status >= 500) return UploadRefusal::unreachable();
    return UploadRefusal::refused(text.value_or(uploadRefusedText));
}

}  // namespace velmora
