/*
 * Checks the fake computer's device endpoints and the recording and scripting that other tests
 * build on, with curl requests over verified TLS. A helper prepares a request that would succeed,
 * a test changes one aspect of it and performs it, and then both the answer and what the server
 * recorded are examined. Queued answers come before the normal document, and refused requests are
 * recorded without using up the queue. The last test follows token grants through issue,
 * revocation and rotation, and then into a second computer.
 */
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFetch.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Returns the request unsent, so that a caller can change its URL, headers, method or body before
// performing it. Sent as it stands, it meets every rule of the endpoint.
TestFetch configurationFetch(const FakeComputer& computer) {
    TestFetch request;
    request.headers = {"Accept: application/json"};
    request.url = computer.endpointURL("configuration");
    request.resolve = {computer.resolveEntry()};
    return request;
}

TEST(FakeComputer, ServesEveryConfigurationKeyOverVerifiedHttps) {
    FakeComputer computer;
    // Spelled out from the literal host and the port, so the comparison below does not rest on the
    // computer's own idea of its origin.
    const std::string origin = "https://computer.example.test:" + std::to_string(computer.port());
    ASSERT_EQ(computer.origin(), origin);

    TestFetch::Answer answer = configurationFetch(computer).perform();

    ASSERT_EQ(answer.code, CURLE_OK) << curl_easy_strerror(answer.code);
    EXPECT_EQ(answer.status, 200);
    // The whole document is compared, so an extra key fails the test just as a missing or changed
    // one does. The order of keys plays no part.
    EXPECT_EQ(nlohmann::json::parse(answer.body), (nlohmann::json{
                                                      {"issuer", origin},
                                                      {"client_id", "velmora-ios"},
                                                      {"redirect_uri", "https://control.example.test/ios/callback"},
                                                      {"token_endpoint", origin + "/_system/device/token"},
                                                      {"status_endpoint", origin + "/_system/device/status"},
                                                      {"revocation_endpoint", origin + "/_system/device/revoke"},
                                                      {"approvals_endpoint", origin + "/_system/device/approvals"},
                                                      {"upload_endpoint", origin + "/_system/device/uploads"},
                                                      {"upload_max_bytes", FakeComputer::defaultUploadMaxBytes},
                                                  }));
}

TEST(FakeComputer, RecordsRequestsAsTheyArrived) {
    FakeComputer computer;
    TestFetch request = configurationFetch(computer);
    // The query holds an escape and a parameter with no value. The raw query must stay "b=%2F&a",
    // while the parsed form decodes it to "b" with "/" and "a" with an empty value.
    request.url += "?b=%2F&a";
    // Names that a sorted map would reorder, and a repeated one.
    request.headers = {"X-Zeta: 1", "Accept: application/json", "X-Alpha: 2", "X-Zeta: 3"};

    ASSERT_EQ(request.perform().status, 200);

    auto recorded = computer.requests("configuration");
    ASSERT_EQ(recorded.size(), 1u);
    // Refers into the local copy of the records, which lives until the end of the test.
    const RecordedRequest& seen = recorded.front();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.host, "computer.example.test:" + std::to_string(computer.port()));
    EXPECT_EQ(seen.path, "/_system/device/configuration");
    EXPECT_EQ(seen.query, "b=%2F&a");
    EXPECT_THAT(seen.queryParameters(), ElementsAre(Pair("b", "/"), Pair("a", "")));
    EXPECT_EQ(seen.headerNames().front(), "Host");
    // curl adds headers of its own, such as Host, so the list is narrowed to those set above
    // before their exact order is compared.
    std::vector<std::string> custom;
    for (const auto& [name, value] : seen.headers)
        if (name.rfind("X-", 0) == 0 || name == "Accept") custom.push_back(name + "=" + value);
    EXPECT_THAT(custom, ElementsAre("X-Zeta=1", "Accept=application/json", "X-Alpha=2", "X-Zeta=3"));
    // Header names are matched without regard to case: the lower-case name finds both X-Zeta
    // headers.
    EXPECT_EQ(seen.headerCount("x-zeta"), 2u);
    EXPECT_TRUE(seen.rawBody.empty());
    EXPECT_EQ(seen.answeredStatus, 200);
}

TEST(FakeComputer, IsReachableUnderEveryNameItsCertificateCarries) {
    FakeComputer computer;
    const std::string port = std::to_string(computer.port());
    for (std::string host : {"computer.example.test", "a1.computer.example.test", "shared.computer.example.test",
                             "localhost", "127.0.0.1"}) {
        TestFetch request = configurationFetch(computer);
        // TLS checks the certificate against the host in the URL, so the URL and the resolve entry
        // must change together. The server and its port stay the same for all the names.
        request.url = "https://" + host + ":" + port + "/_system/device/configuration";
        request.resolve = {computer.resolveEntry(host)};
        TestFetch::Answer answer = request.perform();
        EXPECT_EQ(answer.code, CURLE_OK) << host << ": " << curl_easy_strerror(answer.code);
        EXPECT_EQ(answer.status, 200) << host;
    }
}

TEST(FakeComputer, CertificateOutsideTheTestAuthorityIsRefused) {
    // A server of its own, so no TLS session of an earlier test is resumed.
    FakeComputer::Options options;
    // Only the certificate differs from a normal computer. Host name and port resolve as usual, so
    // the failure below comes from verifying the certificate.
    options.certificate = &TestCertificates::shared().foreignComputer();
    FakeComputer impostor(options);

    TestFetch::Answer answer = configurationFetch(impostor).perform();

    EXPECT_EQ(answer.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(answer.code);
    // The client gives up during the handshake, before any HTTP is sent, so there is nothing to
    // record.
    EXPECT_TRUE(impostor.requests().empty());
}

TEST(FakeComputer, ConfigurationRefusesRequestsARealComputerWouldRefuse) {
    FakeComputer computer;
    // Acts as a marker: a request that was wrongly accepted would take this 503, which would show
    // in its status and in the pending count.
    computer.enqueue("configuration", FakeAnswer::json(503, {}));
    struct Case {
        const char* what;
        std::string method;
        std::vector<std::string> headers;
        std::optional<std::string> body;
        long status;
    };
    // Each row breaks the valid GET in one respect. "Accept:" with nothing after it makes curl
    // leave the header out altogether. The wildcard and the doubled header show that exactly one
    // Accept with the exact type is required.
    const std::vector<Case> cases = {
        {"POST", "POST", {"Accept: application/json"}, "a=b", 405},
        {"DELETE", "DELETE", {"Accept: application/json"}, std::nullopt, 405},
        {"no Accept", "GET", {"Accept:"}, std::nullopt, 406},
        {"Accept */*", "GET", {"Accept: */*"}, std::nullopt, 406},
        {"two Accept", "GET", {"Accept: application/json", "Accept: application/json"}, std::nullopt, 406},
        {"a body", "GET", {"Accept: application/json"}, "x", 400},
        {"credentials", "GET", {"Accept: application/json", "Authorization: Bearer t"}, std::nullopt, 400},
    };
    for (const auto& refused : cases) {
        TestFetch request = configurationFetch(computer);
        request.method = refused.method;
        request.headers = refused.headers;
        request.body = refused.body;
        TestFetch::Answer answer = request.perform();
        EXPECT_EQ(answer.code, CURLE_OK) << refused.what;
        EXPECT_EQ(answer.status, refused.status) << refused.what;
        // A 405 has to name the methods that are allowed, so these rows are also checked for the
        // Allow header.
        if (refused.status == 405) {
            EXPECT_EQ(answer.header("Allow").value_or(""), "GET") << refused.what;
        }
    }
    TestFetch elsewhere = configurationFetch(computer);
    // A trailing slash makes it another path, which belongs to no endpoint.
    elsewhere.url = computer.endpointURL("configuration/");
    EXPECT_EQ(elsewhere.perform().status, 404);

    // Refused requests are recorded but take no scripted answer.
    EXPECT_EQ(computer.requests().size(), cases.size() + 1);
    // The request to the unknown path is recorded last, with an empty endpoint name. It is the one
    // added to the number of cases above.
    EXPECT_EQ(computer.requests().back().endpoint, "");
    EXPECT_EQ(computer.pendingAnswers("configuration"), 1u);
    // The unaltered request now receives the queued 503, which shows that the marker was still
    // there and that the rules, not the script, produced the earlier refusals.
    EXPECT_EQ(configurationFetch(computer).perform().status, 503);
}

TEST(FakeComputer, AnswersFromTheScriptThenFromTheDocument) {
    FakeComputer computer;
    // Two answers are queued and three requests are made: the first gets the 302, the second a
    // broken connection, and the third finds the queue empty and gets the document.
    computer.enqueue("configuration", FakeAnswer::empty(302).withHeader("Location", "https://elsewhere.test/"));
    computer.enqueue("configuration", FakeAnswer::dropped());
    // The edit changes the normal document only, so it does not show until the scripted answers
    // are used up.
    computer.editConfiguration([](nlohmann::json& document) { document.erase("approvals_endpoint"); });

    EXPECT_EQ(configurationFetch(computer).perform().status, 302);
    TestFetch::Answer dropped = configurationFetch(computer).perform();
    // A dropped answer is a transport failure for the client, so curl's result code is checked and
    // not a status.
    EXPECT_NE(dropped.code, CURLE_OK);
    TestFetch::Answer document = configurationFetch(computer).perform();
    EXPECT_EQ(document.status, 200);
    auto body = nlohmann::json::parse(document.body);
    EXPECT_FALSE(body.contains("approvals_endpoint"));
    EXPECT_EQ(body["issuer"], computer.origin());

    auto recorded = computer.requests("configuration");
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].answeredStatus, 302);
    // The dropped request was received and so is recorded. Its answered status is 0, as no HTTP
    // answer went out.
    EXPECT_EQ(recorded[1].answeredStatus, 0);
}

TEST(FakeComputer, ControlOriginServesItsOwnCertificate) {
    FakeControlOrigin control;
    TestFetch request;
    request.headers = {"Accept: application/json"};
    request.url = control.origin() + "/ios/sign-in";
    request.resolve = {control.resolveEntry()};
    TestFetch::Answer answer = request.perform();
    EXPECT_EQ(answer.code, CURLE_OK) << curl_easy_strerror(answer.code);
    // The path has no page, but a 404 can arrive only after the TLS handshake under the control
    // host name has succeeded, and that is the point here.
    EXPECT_EQ(answer.status, 404);
    ASSERT_EQ(control.requests().size(), 1u);
    EXPECT_EQ(control.requests().front().host, "control.example.test:" + std::to_string(control.port()));
}

// The form is sent exactly as given, so callers must encode values that need it. No Authorization
// header is set, as the tokens travel in the form.
TestFetch tokenFetch(const FakeComputer& computer, const std::string& endpoint, const std::string& form) {
    TestFetch request;
    request.url = computer.endpointURL(endpoint);
    request.method = "POST";
    request.headers = {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"};
    request.body = form;
    request.resolve = {computer.resolveEntry()};
    return request;
}

// What the run command's fake keeps between runs: the live families, seen
// by the keeper before their tokens go out, and taken up by the next computer.
TEST(FakeComputer, KeptGrantsAreTheLiveFamiliesAndANewComputerTakesThemUp) {
    FakeComputer first;
    std::vector<FakeComputer::Grants> seen;
    // Takes a snapshot inside each notification. The four expected later are the two issues, the
    // revocation and the rotation, in that order.
    first.onGrantsChanged([&] { seen.push_back(first.grants()); });
    const auto revoked = first.issueTokens();
    const auto kept = first.issueTokens();
    // Revoking by the access token ends the whole family: further down, its refresh token is
    // refused as well.
    ASSERT_EQ(tokenFetch(first, "revoke", "token=" + revoked.accessToken).perform().status, 200);
    // A refresh replaces both tokens of the family but keeps its device id, so "kept" holds
    // outdated tokens from here on while its deviceID still applies.
    const auto rotation =
        tokenFetch(first, "token", "grant_type=refresh_token&client_id=velmora-ios&refresh_token=" + kept.refreshToken)
            .perform();
    ASSERT_EQ(rotation.status, 200) << rotation.body;
    const auto rotated = nlohmann::json::parse(rotation.body);

    ASSERT_EQ(seen.size(), 4u);
    const FakeComputer::Grants grants = first.grants();
    // Counts the families ever issued, the revoked one included, so it is 2 while only one is
    // live.
    EXPECT_EQ(grants.issued, 2);
    ASSERT_EQ(grants.live.size(), 1u);
    EXPECT_EQ(grants.live[0].deviceID, kept.deviceID);
    EXPECT_EQ(grants.live[0].accessToken, rotated["access_token"].get<std::string>());
    EXPECT_EQ(grants.live[0].refreshToken, rotated["refresh_token"].get<std::string>());
    // The last snapshot already holds the rotated refresh token, so a keeper that saves on each
    // notification ends up with the current one.
    ASSERT_EQ(seen.back().live.size(), 1u);
    EXPECT_EQ(seen.back().live[0].refreshToken, grants.live[0].refreshToken);

    FakeComputer second;
    second.restoreGrants(grants);
    EXPECT_TRUE(second.acceptsAccessToken(grants.live[0].accessToken));
    EXPECT_TRUE(second.acceptsRefreshToken(grants.live[0].refreshToken));
    // The refresh token from before the rotation does not come back to life on the new computer,
    // and neither do the tokens of the revoked family.
    EXPECT_FALSE(second.acceptsRefreshToken(kept.refreshToken));
    EXPECT_FALSE(second.acceptsRefreshToken(revoked.refreshToken));
    EXPECT_FALSE(second.acceptsAccessToken(revoked.accessToken));
    // Device ids stay unique across runs.
    EXPECT_EQ(second.issueTokens().deviceID, "device-3");
}

}  // namespace
}  // namespace velmora
