/*
 * Drives the calls that ask a computer's device API for an upload slot, follow or cancel an
 * operation, send a payload file and read the upload limit. A fixture test queues answers in a
 * ScriptedUploadTransport, makes its call through an OwnerDeviceClient on that same transport,
 * then checks both the returned value and the requests the transport recorded. Answers must be
 * queued before the call that takes them, because an unscripted request comes back as a transport
 * failure. Tests of answer parsing skip the queue and hand a ready answer to exchangeUpload
 * through answerTo.
 */
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/send/UploadCalls.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/domain/UploadTestDoubles.h"

namespace velmora {
namespace {

using namespace uploaddoubles;
using ::testing::ElementsAre;
using ::testing::Pair;
using Kind = ScriptedUploadTransport::Kind;

// Plain hex digits need no escaping, so the expected form body and query can contain this text as
// it stands.
const std::string operationID = "0123456789abcdef0123456789abcdef";

// GoogleTest builds a fresh fixture for each test, so queued answers and recorded requests do not
// carry over from one test to the next.
class UploadCallsTest : public ::testing::Test {
protected:
    // Must stay declared above client: members are initialised in declaration order, and client's
    // initialiser reads this pointer. The test keeps its own share so that it can script answers
    // and inspect requests while the client holds the transport.
    std::shared_ptr<ScriptedUploadTransport> transport = std::make_shared<ScriptedUploadTransport>();
    OwnerDeviceClient client{computer(), control(), transport};

    // Feeds one answer through the parsing that the real calls share, without touching the
    // transport, so nothing is recorded. The client still matters: slot addresses inside the
    // answer are judged against its computer. The lambda borrows answer by reference and must not
    // outlive this call.
    std::expected<UploadAnswer, UploadRefusal> answerTo(const TransportAnswer& answer) {
        return exchangeUpload(client, [&] { return answer; });
    }
};

// --- The requests as they go out.

TEST_F(UploadCallsTest, SlotRequestIsAFormWithTheBearerHeaderLast) {
    transport->script(Kind::slot, state("pending"));
    // The space and "&" in the file name are there to exercise the form escaping; left raw, the
    // "&" would end the filename field early and start a new one.
    auto draft = SendDraft::make(operationID, computer().text(), "a b&c.txt", 5, std::string(64, 'f'),
                                 SendDraft::Kind::file, Date{1});
    ASSERT_TRUE(prepareUpload(client, draft, "access-1"));

    // The auto copies the request out of a temporary vector; a reference would dangle after this
    // statement. at(0) throws if no slot request was recorded, which fails the test cleanly.
    auto sent = transport->requests(Kind::slot).at(0).request;
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url.text(), uploadsURL());
    // ElementsAre checks order as well as content, so an added, missing or moved header fails
    // here.
    EXPECT_THAT(sent.headers, ElementsAre(Pair("Accept", "application/json"),
                                          Pair("Content-Type", "application/x-www-form-urlencoded"),
                                          Pair("Authorization", "Bearer access-1")));
    // Fields are compared as one string, which fixes their order too. The name "a b&c.txt" becomes
    // "a%20b%26c.txt": a space is written as %20, not as "+".
    EXPECT_EQ(sent.body, "operation_id=" + operationID + "&filename=a%20b%26c.txt&size_bytes=5&sha256=" +
                             std::string(64, 'f'));
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(60000));
}

// Both calls use the same address, and only the method tells them apart. The transport sorts them
// by path and method, so GET takes the state answer and DELETE the cancel answer.
TEST_F(UploadCallsTest, StateAndCancelAskByOperationIDWithoutABody) {
    transport->script(Kind::state, state("importing"));
    transport->script(Kind::cancel, state("cancelled"));
    // The two calls get different tokens so that the loop below can show that each request carries
    // the token of its own call.
    EXPECT_EQ(uploadState(client, operationID, "access-1")->state, UploadAnswer::State::importing);
    EXPECT_EQ(cancelUpload(client, operationID, "access-2")->state, UploadAnswer::State::cancelled);

    // Without a kind, requests() returns everything in the order it was sent: the state request
    // first, then the cancel.
    auto requests = transport->requests();
    // Has to be an ASSERT, because the indexing below is unchecked and would read past the end if
    // a request were missing.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& [method, token, recorded] :
         {std::tuple{"GET", "access-1", requests[0]}, std::tuple{"DELETE", "access-2", requests[1]}}) {
        EXPECT_EQ(recorded.request.method, method);
        EXPECT_EQ(recorded.request.url.text(), uploadsURL() + "?operation_id=" + operationID);
        EXPECT_THAT(recorded.request.headers, ElementsAre(Pair("Accept", "application/json"),
                                                          Pair("Authorization", std::string("Bearer ") + token)));
        EXPECT_EQ(recorded.request.body, "");
    }
}

TEST_F(UploadCallsTest, FileUploadGoesToTheSlotAddressAsWrittenWithTheSlotToken) {
    SendTestFolder folder;
    writeFile(folder / "payload", "hello");
    auto file = PayloadFile::open(folder / "payload");
    ASSERT_TRUE(file);
    // An escaped piece and a final "/" stay exactly as the computer wrote them.
    auto slot = UploadSlot::checked(uploadsURL() + "/p%31/s1/", "slot-token", computer(), client.endpointURL("uploads"));
    ASSERT_TRUE(slot);
    // "%31" is an escaped "1", so the piece "p%31" yields the phone "p1". Only this value is
    // decoded; the address keeps its escaped form.
    EXPECT_EQ(slot->phone, "p1");
    // The transport files whatever comes through its upload() under Kind::upload without looking
    // at the address, so the unusual path still finds this answer.
    transport->script(Kind::upload, state("receiving"));

    ASSERT_TRUE(sendUpload(client, *slot, *file, 5, *transport));
    auto sent = transport->requests(Kind::upload).at(0);
    EXPECT_EQ(sent.request.method, "POST");
    EXPECT_EQ(sent.request.url.text(), uploadsURL() + "/p%31/s1/");
    // The length is the five bytes of "hello", and the bearer is the token that came with the
    // slot, not an access token as in the other calls.
    EXPECT_THAT(sent.request.headers,
                ElementsAre(Pair("Accept", "application/json"), Pair("Content-Type", "application/octet-stream"),
                            Pair("Content-Length", "5"), Pair("Authorization", "Bearer slot-token")));
    // The bytes travel as a file beside the request, so the body stays empty. The transport double
    // opens the path itself and keeps what it read in fileBytes.
    EXPECT_EQ(sent.request.body, "");
    EXPECT_EQ(sent.fileBytes, "hello");
}

TEST_F(UploadCallsTest, FileUploadOfAPayloadOfAnotherSizeSendsNothing) {
    SendTestFolder folder;
    writeFile(folder / "payload", "hello");
    auto file = PayloadFile::open(folder / "payload");
    auto slot = UploadSlot::checked(slotURL(), "slot-token", computer(), client.endpointURL("uploads"));
    // The payload holds 5 bytes but 6 are announced, so the call gives up before it contacts the
    // computer.
    EXPECT_EQ(sendUpload(client, *slot, *file, 6, *transport), std::unexpected(UploadRefusal::unreachable()));
    // The refusal alone would prove little, since the double also answers an unscripted upload
    // with a failure. The empty record shows that no request was made.
    EXPECT_TRUE(transport->requests().empty());
}

TEST(PayloadFileTest, OpensOnlyARegularFileWithoutFollowingALink) {
    SendTestFolder folder;
    writeFile(folder / "payload", "hello");
    // The link points at a file that opens without trouble, so the refusal below can only come
    // from its being a link.
    std::filesystem::create_symlink(folder / "payload", folder / "link");
    std::filesystem::create_directory(folder / "folder");

    auto file = PayloadFile::open(folder / "payload");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sizeBytes(), 5);
    // Zero-filled and longer than the content, so the three bytes after "hello" end the string for
    // the comparison below.
    char read[8] = {};
    // Eight bytes are asked for and five come back, because the file ends there. pread takes an
    // explicit offset and leaves the descriptor's own position alone.
    EXPECT_EQ(::pread(file->descriptor(), read, sizeof read, 0), 5);
    EXPECT_STREQ(read, "hello");
    EXPECT_FALSE(PayloadFile::open(folder / "link"));
    EXPECT_FALSE(PayloadFile::open(folder / "folder"));
    EXPECT_FALSE(PayloadFile::open(folder / "missing"));
}

// --- The upload limit.

struct LimitCase {
    std::string name;
    TransportAnswer answer;
    // Holds three outcomes: a number, an empty optional when the configuration was readable but
    // names no usable limit, and a failure.
    std::expected<std::optional<std::int64_t>, OwnerDeviceFailure> expected;
};

TEST_F(UploadCallsTest, UploadLimitReadsTheConfiguration) {
    // Each edited case changes a single field of this document, so a different result can only
    // come from that field.
    const nlohmann::json good = {{"issuer", computer().text()},
                                 {"client_id", "velmora-ios"},
                                 {"upload_endpoint", uploadsURL()},
                                 {"upload_max_bytes", 1048576}};
    // Works on a copy, so good stays intact for the next case. Passing nullptr stores a JSON null,
    // which is a different case from the missing key that without() makes.
    auto with = [&](const char* key, nlohmann::json value) {
        auto document = good;
        document[key] = std::move(value);
        return json(200, document);
    };
    auto without = [&](const char* key) {
        auto document = good;
        document.erase(key);
        return json(200, document);
    };
    using Result = std::expected<std::optional<std::int64_t>, OwnerDeviceFailure>;
    // A success with nothing in it, not a failure: the expected holds a value, and that value is
    // an empty optional.
    const Result none = std::optional<std::int64_t>();
    const Result unsupported = std::unexpected(OwnerDeviceFailure::unsupported);
    const Result unreachable = std::unexpected(OwnerDeviceFailure::unreachable);
    // An endpoint that is missing, null or not exactly the computer's own text gives no limit, and
    // so does a limit that is missing, zero or negative. A limit of the wrong type, an issuer that
    // differs even by a final "/", or a body that is not JSON makes the computer unsupported. A
    // 404 or a redirect counts as unsupported too, while a 503 or a lost connection is unreachable
    // and may pass.
    const std::vector<LimitCase> cases = {
        {"named limit", json(200, good), std::optional<std::int64_t>(1048576)},
        {"endpoint with final slash", with("upload_endpoint", uploadsURL() + "/"), none},
        {"endpoint on another host",
         with("upload_endpoint", "https://other.example.test:8443/_system/device/uploads"), none},
        {"no endpoint", without("upload_endpoint"), none},
        {"null endpoint", with("upload_endpoint", nullptr), none},
        {"limit 0", with("upload_max_bytes", 0), none},
        {"negative limit", with("upload_max_bytes", -5), none},
        {"no limit", without("upload_max_bytes"), none},
        {"limit not an integer", with("upload_max_bytes", 1.5), unsupported},
        {"limit as text", with("upload_max_bytes", "1048576"), unsupported},
        {"issuer with final slash", with("issuer", computer().text() + "/"), unsupported},
        {"no issuer", without("issuer"), unsupported},
        {"not JSON", HTTPResponse(200, {}, "<html>"), unsupported},
        {"404", refusal(404), unsupported},
        {"302", HTTPResponse(302, {{"Location", "https://elsewhere.example.test/"}}), unsupported},
        {"503", refusal(503), unreachable},
        {"no connection", noConnection(), unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One answer is queued and one is taken per case. This relies on uploadLimit asking again
        // each time; a remembered result would repeat the first case's limit.
        transport->script(Kind::configuration, c.answer);
        EXPECT_EQ(uploadLimit(client), c.expected);
    }
    // Looks at the first case's request. The single expected header shows that the configuration
    // is asked for without an Authorization header.
    auto sent = transport->requests(Kind::configuration).at(0).request;
    EXPECT_EQ(sent.method, "GET");
    EXPECT_THAT(sent.headers, ElementsAre(Pair("Accept", "application/json")));
}

// --- Reading answers.

TEST_F(UploadCallsTest, AnswersAreReadIntoStateThingAndFailure) {
    // The id inside "thing" wins over the flat "thing_id", so the result carries "t1" and not
    // "t2". The unknown key "extra" is ignored.
    EXPECT_EQ(answerTo(state("importing", {{"thing", {{"id", "t1"}}}, {"thing_id", "t2"}, {"extra", true}})),
              UploadAnswer(UploadAnswer::State::importing, "t1", std::nullopt, SentThing{"t1", std::nullopt}));
    EXPECT_EQ(answerTo(state("succeeded", {{"thing", {{"id", "t1"}, {"name", "Plans"}}}})),
              UploadAnswer(UploadAnswer::State::succeeded, "t1", std::nullopt, SentThing{"t1", "Plans"}));
    // A null "thing" counts as absent, so the id falls back to "thing_id" and no SentThing is
    // made.
    EXPECT_EQ(answerTo(state("received", {{"thing_id", "t2"}, {"thing", nullptr}})),
              UploadAnswer(UploadAnswer::State::received, "t2"));
    // The message is kept exactly as received, markup and accents included, so whoever displays it
    // must treat it as plain text.
    EXPECT_EQ(answerTo(state("failed", {{"failure", {{"code", "thing-exists"}, {"message", "<b>Já</b>"}}}})),
              UploadAnswer(UploadAnswer::State::failed, std::nullopt, std::nullopt, std::nullopt, "thing-exists",
                           "<b>Já</b>"));
    // A failure without code or message is still a valid failed answer, with both left empty.
    EXPECT_EQ(answerTo(state("failed", {{"failure", nlohmann::json::object()}})),
              UploadAnswer(UploadAnswer::State::failed));

    auto offered = answerTo(pendingWithSlot(slotURL("p1", "s1"), "slot-token"));
    // Checks the answer and then the slot inside it, because the lines below dereference both.
    ASSERT_TRUE(offered && offered->slot);
    EXPECT_EQ(offered->slot->url.text(), slotURL("p1", "s1"));
    EXPECT_EQ(offered->slot->token, "slot-token");
    EXPECT_EQ(offered->slot->phone, "p1");
}

TEST_F(UploadCallsTest, UnreadableAnswersAreUnreachable) {
    // One bad part spoils the whole answer: a "thing" without an id is not dropped so that the
    // rest can be used. Compare the null "thing" above, which is accepted as absent.
    const std::vector<std::pair<std::string, TransportAnswer>> cases = {
        {"state in another case", state("Pending")},
        {"unknown state", state("done")},
        {"no state", json(200, {{"thing_id", "t1"}})},
        {"thing without id", state("succeeded", {{"thing", {{"name", "x"}}}})},
        {"upload without token", state("pending", {{"upload", {{"uri", slotURL()}}}})},
        {"upload not an object", state("pending", {{"upload", slotURL()}})},
        {"thing id a number", state("succeeded", {{"thing_id", 7}})},
        {"not JSON", HTTPResponse(200, {}, "ok")},
        {"no connection", noConnection()},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(answerTo(answer), std::unexpected(UploadRefusal::unreachable()));
    }
}

TEST_F(UploadCallsTest, SlotAddressesThatFailAnyCheckAreRefusedWhateverTheState) {
    const std::string uploads = uploadsURL();
    // A good address is the endpoint followed by exactly two non-empty pieces. Dot pieces are
    // refused even when escaped, so "%2E%2E" is treated like "..". "p1%2Fs1" has to count as one
    // piece; decoding before splitting would turn it into the two pieces "p1" and "s1". The
    // "uploadsx" row fails a check that merely compares the beginning of the text.
    const std::vector<std::pair<std::string, std::string>> addresses = {
        {"another host", "https://other.example.test:8443/_system/device/uploads/p1/s1"},
        {"another port", "https://computer.example.test:8444/_system/device/uploads/p1/s1"},
        {"http", "http://computer.example.test:8443/_system/device/uploads/p1/s1"},
        {"a query", uploads + "/p1/s1?x=1"},
        {"an empty query", uploads + "/p1/s1?"},
        {"a fragment", uploads + "/p1/s1#f"},
        {"user information", "https://me@computer.example.test:8443/_system/device/uploads/p1/s1"},
        {"one piece", uploads + "/p1"},
        {"three pieces", uploads + "/p1/s1/x"},
        {"an empty piece", uploads + "//s1"},
        {"an empty piece at the end", uploads + "/p1//"},
        {"a dot piece", uploads + "/p1/."},
        {"a dot-dot piece", uploads + "/../s1"},
        {"an escaped dot-dot piece", uploads + "/p1/%2E%2E"},
        {"an escaped slash", uploads + "/p1%2Fs1"},
        {"the endpoint itself", uploads},
        {"another endpoint", computer().text() + "/_system/device/uploadsx/p1/s1"},
        {"not an address", "/_system/device/uploads/p1/s1"},
    };
    for (const auto& [name, uri] : addresses) {
        SCOPED_TRACE(name);
        // Uses "receiving" to show that a slot is checked even when the state is not pending. A
        // readable but unacceptable slot is refused with its own text, unlike an unreadable
        // answer, which is unreachable.
        EXPECT_EQ(answerTo(state("receiving", {{"upload", {{"uri", uri}, {"token", "t"}}}})),
                  std::unexpected(UploadRefusal::refused(uploadSlotRefusedText)));
    }
    // An empty token is refused like a bad address, whereas a missing token makes the answer
    // unreadable and so unreachable.
    EXPECT_EQ(answerTo(pendingWithSlot(slotURL(), "")), std::unexpected(UploadRefusal::refused(uploadSlotRefusedText)));

    // What does pass: an explicit default-free port, mixed-case host and a final "/".
    auto passing = answerTo(pendingWithSlot("https://Computer.Example.Test:8443/_system/device/uploads/p2/s2/"));
    ASSERT_TRUE(passing && passing->slot);
    EXPECT_EQ(passing->slot->phone, "p2");
}

// --- Refusals.

struct RefusalCase {
    std::string name;
    TransportAnswer answer;
    UploadRefusal expected;
};

TEST_F(UploadCallsTest, RefusalsMapByStatusAndCode) {
    // The status decides first for 401 and 422: a 401 is unauthorized even with the code
    // "upload-busy", and a 422 drops its description. Elsewhere a known code decides, so a 503 is
    // busy with "computer-busy" but unreachable without a code. What remains is refused with the
    // computer's description, or with a fixed text when that is missing or empty. A code of the
    // wrong type discards the whole body, so the description "x" is not shown.
    const std::vector<RefusalCase> cases = {
        {"404 without a body", HTTPResponse(404), UploadRefusal::unsupported()},
        {"404 missing-upload", refusal(404, "missing-upload"), UploadRefusal::missing()},
        {"404 unknown-operation", refusal(404, "unknown-operation"), UploadRefusal::missing()},
        {"404 upload-busy", refusal(404, "upload-busy"), UploadRefusal::busy()},
        {"404 another code", refusal(404, "gone"), UploadRefusal::refused(uploadRefusedText)},
        {"404 another code, described", refusal(404, "gone", "It went."), UploadRefusal::refused("It went.")},
        {"401 upload-busy", refusal(401, "upload-busy"), UploadRefusal::unauthorized()},
        {"401 without a body", HTTPResponse(401), UploadRefusal::unauthorized()},
        {"503 computer-busy", refusal(503, "computer-busy"), UploadRefusal::busy()},
        {"429 upload-busy", refusal(429, "upload-busy"), UploadRefusal::busy()},
        {"503 without a code", refusal(503), UploadRefusal::unreachable()},
        {"500 upload-unavailable", refusal(500, "upload-unavailable"), UploadRefusal::unsupported()},
        {"507 without a description", refusal(507, "full"), UploadRefusal::refused(uploadNoRoomText)},
        {"507 described", refusal(507, {}, "Disk full."), UploadRefusal::refused("Disk full.")},
        {"422 described", refusal(422, "mismatch", "Bad bytes."), UploadRefusal::integrity()},
        {"409 empty description", json(409, {{"error", "conflict"}, {"error_description", ""}}),
         UploadRefusal::refused(uploadRefusedText)},
        {"403 not JSON", HTTPResponse(403, {}, "<h1>no</h1>"), UploadRefusal::refused(uploadRefusedText)},
        {"400 code of the wrong type", json(400, {{"error", 7}, {"error_description", "x"}}),
         UploadRefusal::refused(uploadRefusedText)},
        {"302", HTTPResponse(302), UploadRefusal::refused(uploadRefusedText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerTo(c.answer), std::unexpected(c.expected));
    }
}

TEST_F(UploadCallsTest, LongDescriptionsAreCutToThreeHundredWholeCharacters) {
    std::string combining;
    // Each round adds three bytes, one for "e" and two for the accent, so 400 characters take 1200
    // bytes and 800 code points.
    for (int i = 0; i < 400; ++i) combining += "e\xCC\x81";  // "e" and a combining acute: one character
    auto answer = answerTo(refusal(400, "x", combining));
    ASSERT_FALSE(answer);
    // 300 characters of three bytes are 900 bytes. Counting bytes would keep only 100 characters,
    // and counting code points only 150.
    EXPECT_EQ(answer.error().text(), combining.substr(0, 300 * 3));
}

TEST(UploadValuesTest, StatesTravelAsExactTextAndSlotsPrintRedacted) {
    // The states are listed by hand, so a new one is not covered until it is added here.
    for (auto state : {UploadAnswer::State::pending, UploadAnswer::State::receiving, UploadAnswer::State::received,
                       UploadAnswer::State::importing, UploadAnswer::State::succeeded, UploadAnswer::State::failed,
                       UploadAnswer::State::cancelled})
        EXPECT_EQ(uploadAnswerStateFromText(toText(state)), state);
    EXPECT_FALSE(uploadAnswerStateFromText("Pending"));
    EXPECT_FALSE(uploadAnswerStateFromText(" pending"));

    // Built directly, without the checks of UploadSlot::checked. The token contains the word
    // "secret" so that the search below can find a leak.
    UploadSlot slot(*Url::parse(slotURL()), "secret-slot-token", "p1");
    std::ostringstream printed;
    // Prints the slot both on its own and inside an answer, since the answer has a printing path
    // of its own that could reveal the token.
    printed << slot << UploadAnswer(UploadAnswer::State::pending, std::nullopt, slot);
    EXPECT_EQ(printed.str().find("secret"), std::string::npos);
    // GoogleTest prints values this way in failure messages, so a failed comparison of slots keeps
    // the token out of the test log.
    EXPECT_EQ(::testing::PrintToString(slot), "<redacted upload slot>");
}

}  // namespace
}  // namespace velmora
