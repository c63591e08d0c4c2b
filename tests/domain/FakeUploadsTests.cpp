/*
 * Tests the fake's upload protocol over HTTPS from end to end. A client announces a file and gets
 * a slot with its own address and token, delivers the bytes there, and then polls the state until
 * the upload has become a thing. The fixture holds one file and one operation id that all its
 * requests share, so a slot must have been asked for before anything is delivered. Polls can be
 * scripted, and the refusal tests change one detail at a time and then check that nothing was
 * stored or altered.
 */
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/Crypto.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeUploads.h"
#include "tests/support/TestFetch.h"

namespace velmora {
namespace {

// The body is a discarded JSON value when the answer was not JSON, so comparing one of its fields
// fails the test and does not throw a parse error.
struct Answer {
    long status = 0;
    nlohmann::json body;
};

// The fake's uploads over verified HTTPS, asked the way a strict client
// would ask; each helper can be bent one way to see the fake refuse it.
class FakeUploadsTest : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared. The computer must come first because
    // the uploads attach to it and the token is issued by it, and the bytes must come before their
    // digest.
    FakeComputer computer;
    FakeUploads uploads{computer};
    std::string token = computer.issueTokens().accessToken;
    const std::string id = "00112233445566778899aabbccddeeff";
    const std::string bytes = "hello, computer";
    const std::string digest = hexEncode(Sha256::of(bytes));

    Answer perform(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                   const std::optional<std::string>& body) const {
        TestFetch request;
        request.url = url;
        request.method = method;
        request.headers = headers;
        // An empty Expect header keeps curl from adding "Expect: 100-continue" to a request with a
        // body, which would put in a header the tests did not choose.
        request.headers.push_back("Expect:");
        request.body = body;
        request.resolve = {computer.resolveEntry()};
        const auto received = request.perform();
        EXPECT_EQ(received.code, CURLE_OK);
        Answer answer;
        answer.status = received.status;
        // The false turns parse exceptions off, so an empty or non-JSON body yields a discarded
        // value.
        answer.body = nlohmann::json::parse(received.body, nullptr, false);
        return answer;
    }

    // The size is text and not a number so that a test can send a spelling such as "015". The
    // digest is always that of the fixture's own bytes.
    std::string form(const std::string& size) const {
        return "operation_id=" + id + "&filename=notes.txt&size_bytes=" + size + "&sha256=" + digest;
    }
    Answer askForSlot(const std::string& body, const std::string& bearer) const {
        return perform("POST", computer.endpointURL("uploads"),
                       {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded",
                        "Authorization: Bearer " + bearer},
                       body);
    }
    Answer askForSlot() const { return askForSlot(form(std::to_string(bytes.size())), token); }
    // An empty query stands for the fixture's own operation. With DELETE the same address cancels
    // the operation instead of reading it.
    Answer state(const std::string& method = "GET", const std::string& query = {}) const {
        return perform(method, computer.endpointURL("uploads") + "?" + (query.empty() ? "operation_id=" + id : query),
                       {"Accept: application/json", "Authorization: Bearer " + token}, std::nullopt);
    }
    // The slot must exist, since its address is dereferenced here without a check. The length is
    // given as text apart from the body, because the Content-Length header is written by hand.
    Answer deliver(const std::string& body, const std::string& slotToken, const std::string& length,
                   std::vector<std::string> extra = {}) const {
        std::vector<std::string> headers = {"Accept: application/json", "Content-Type: application/octet-stream",
                                            "Content-Length: " + length, "Authorization: Bearer " + slotToken};
        // Extra headers go after the standard four, whose order stays as it is.
        headers.insert(headers.end(), extra.begin(), extra.end());
        return perform("POST", *uploads.slotURL(id), headers, body);
    }
};

TEST_F(FakeUploadsTest, FollowsOneUploadFromSlotToThing) {
    Answer offered = askForSlot();
    ASSERT_EQ(offered.status, 200);
    EXPECT_EQ(offered.body["state"], "pending");
    EXPECT_EQ(offered.body["upload"]["uri"], *uploads.slotURL(id));
    EXPECT_THAT(offered.body["upload"]["uri"].get<std::string>(),
                ::testing::StartsWith(computer.endpointURL("uploads") + "/phone-1/"));
    // Asking again for the same operation gives the same slot.
    EXPECT_EQ(askForSlot().body, offered.body);
    // The fixture's file has 15 bytes. The same operation id with a size of 16 contradicts the
    // first announcement and gives 409, and the next line shows that the existing slot is still
    // pending.
    EXPECT_EQ(askForSlot(form("16"), token).status, 409);
    EXPECT_EQ(state().body["state"], "pending");

    // The slot has its own token. Delivery uses this one and not the access token that asked for
    // the slot.
    const std::string slotToken = offered.body["upload"]["token"];
    Answer delivered = deliver(bytes, slotToken, std::to_string(bytes.size()));
    EXPECT_EQ(delivered.status, 200);
    EXPECT_EQ(delivered.body["state"], "received");
    auto upload = uploads.upload(id);
    // Stops the test here if the upload is not found, because the lines below dereference it.
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->receivedBody, bytes);
    EXPECT_EQ(upload->receivedSha256, digest);

    // One scripted poll is queued, so the first request for the state reports importing. The
    // second finds no script left and reports success.
    uploads.scriptPolls({FakeUploads::Poll::importing()});
    EXPECT_EQ(state().body["state"], "importing");
    Answer done = state();
    EXPECT_EQ(done.body["state"], "succeeded");
    EXPECT_EQ(done.body["thing"]["name"], "notes.txt");
    // DELETE answers cancelled here even though the poll before it had already reported success.
    EXPECT_EQ(state("DELETE").body["state"], "cancelled");
}

TEST_F(FakeUploadsTest, ScriptedPollsAnswerInOrder) {
    askForSlot();
    // Each poll takes the next entry, whether that is a plain HTTP error or a state, so the five
    // requests below must stay in this order.
    uploads.scriptPolls({FakeUploads::Poll::unauthorized(), FakeUploads::Poll::serverError(503),
                         FakeUploads::Poll::refusal(404, "missing-upload"),
                         FakeUploads::Poll::failed("thing-exists", "Already there."),
                         FakeUploads::Poll::succeeded("t1", std::nullopt)});
    EXPECT_EQ(state().status, 401);
    EXPECT_EQ(state().status, 503);
    EXPECT_EQ(state().body["error"], "missing-upload");
    Answer failed = state();
    EXPECT_EQ(failed.body["state"], "failed");
    EXPECT_EQ(failed.body["failure"], (nlohmann::json{{"code", "thing-exists"}, {"message", "Already there."}}));
    Answer succeeded = state();
    // The thing was scripted without a name. Comparing the whole object shows that the key is left
    // out and not sent as null.
    EXPECT_EQ(succeeded.body["thing"], (nlohmann::json{{"id", "t1"}}));
    EXPECT_EQ(uploads.pendingPolls(), 0u);
}

TEST_F(FakeUploadsTest, RefusesSlotRequestsThatAreNotExactlyRight) {
    const std::string size = std::to_string(bytes.size());
    EXPECT_EQ(askForSlot(form(size), "not-a-live-token").status, 401);
    // The fields and values are all correct, but the first two have changed places. The form is
    // accepted in one order only.
    EXPECT_EQ(askForSlot("filename=notes.txt&operation_id=" + id + "&size_bytes=15&sha256=" + digest, token).status,
              400);
    // "015" is the right number with a leading zero, so it is the spelling that is refused and not
    // the size.
    EXPECT_EQ(askForSlot(form("015"), token).status, 400);
    // One byte over the limit is enough. The size is judged from the announcement alone, before
    // any file is sent.
    EXPECT_EQ(askForSlot(form(std::to_string(FakeComputer::defaultUploadMaxBytes + 1)), token).body["error"],
              "upload-too-large");
    // These are the same headers and values as in askForSlot(), but with Authorization ahead of
    // Content-Type; the changed order alone leads to 400.
    EXPECT_EQ(perform("POST", computer.endpointURL("uploads"),
                      {"Accept: application/json", "Authorization: Bearer " + token,
                       "Content-Type: application/x-www-form-urlencoded"},
                      form(size))
                  .status,
              400);
    // None of the refused requests left a slot behind.
    EXPECT_TRUE(uploads.uploads().empty());
}

TEST_F(FakeUploadsTest, RefusesStateRequestsThatAreNotExactlyRight) {
    askForSlot();
    EXPECT_EQ(state("GET", "operation_id=" + id + "&x=1").status, 400);
    // Dropping the first character leaves 31 of the 32 digits, so the id is malformed. The next
    // line sends a well-formed id that nobody announced, which gets a named error instead.
    EXPECT_EQ(state("GET", "operation_id=" + id.substr(1)).status, 400);
    EXPECT_EQ(state("GET", "operation_id=ffffffffffffffffffffffffffffffff").body["error"], "unknown-operation");
    // The operation is correct and DELETE is allowed; it is the one-byte body that makes this a
    // 400.
    EXPECT_EQ(perform("DELETE", computer.endpointURL("uploads") + "?operation_id=" + id,
                      {"Accept: application/json", "Authorization: Bearer " + token}, std::string("x"))
                  .status,
              400);
    // The refused DELETE must not have cancelled the upload.
    EXPECT_EQ(uploads.upload(id)->state, "pending");
}

TEST_F(FakeUploadsTest, RefusesDeliveriesThatAreNotExactlyTheAnnouncedFile) {
    askForSlot();
    const std::string slotToken = *uploads.slotToken(id);
    const std::string size = std::to_string(bytes.size());
    EXPECT_EQ(deliver(bytes, token, size).status, 401);  // the access token is not the slot's
    // The Content-Length of 16 is true for the 16 bytes sent, so what fails is the comparison with
    // the 15 bytes announced for the slot.
    EXPECT_EQ(deliver(bytes + "!", slotToken, std::to_string(bytes.size() + 1)).body["error"], "size-mismatch");
    std::string altered = bytes;
    // Changing the "h" to a "j" keeps the length at 15, so only the digest can tell the two files
    // apart.
    altered[0] = 'j';
    EXPECT_EQ(deliver(altered, slotToken, size).body["error"], "digest-mismatch");
    EXPECT_EQ(perform("POST", *uploads.slotURL(id),
                      {"Accept: application/json", "Content-Type: text/plain", "Content-Length: " + size,
                       "Authorization: Bearer " + slotToken},
                      bytes)
                  .status,
              415);
    // The token belongs to a real slot, but the address ends in an id that was never given out, so
    // the answer is about the upload and not about the token.
    EXPECT_EQ(perform("POST", computer.endpointURL("uploads") + "/phone-1/0000",
                      {"Accept: application/json", "Content-Type: application/octet-stream",
                       "Content-Length: " + size, "Authorization: Bearer " + slotToken},
                      bytes)
                  .body["error"],
              "missing-upload");
    // A chunked body states no length in advance, and without a Content-Length the delivery is
    // turned away with 411.
    EXPECT_EQ(perform("POST", *uploads.slotURL(id),
                      {"Accept: application/json", "Content-Type: application/octet-stream",
                       "Authorization: Bearer " + slotToken, "Transfer-Encoding: chunked"},
                      bytes)
                  .status,
              411);
    // Refused attempts do not count as deliveries, so the total is still zero after all of them.
    EXPECT_EQ(uploads.upload(id)->deliveries, 0);
}

}  // namespace
}  // namespace velmora
