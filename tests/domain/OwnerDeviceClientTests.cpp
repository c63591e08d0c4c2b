/*
 * Checks what OwnerDeviceClient sends and how it turns answers into a value or an
 * OwnerDeviceFailure, with no network in between. A test queues an answer in a ScriptedTransport,
 * makes one call, then looks at the result or at the recorded request; the answer has to be queued
 * before the call that uses it. Many cases are table rows that start from a good JSON document and
 * change one thing in it, so a failing row points to one rule. The last test checks the form
 * encoding on its own.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "tests/support/ScriptedTransport.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The port is not the https default, so an address or issuer that loses it fails the comparisons
// below. devicePrefix is built from this string at start-up and must stay after it, because
// globals in one file are initialised in the order they are written.
const std::string computerText = "https://computer.example.test:8443";
const std::string devicePrefix = computerText + "/_system/device/";

// The text has to be a valid origin, as the parse result is dereferenced straight away.
WebOrigin origin(const std::string& text) { return *WebOrigin::parse(text); }

// GoogleTest builds a new fixture for each test, so queued answers and recorded requests do not
// carry over from one test to the next; inside a test they add up. The transport is declared
// before the client because members are initialised in that order and the client is given the
// pointer.
struct ClientFixture : ::testing::Test {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    OwnerDeviceClient client{origin(computerText), origin("https://control.example.test"), transport};

    HTTPRequest onlyRequest() const {
        auto requests = transport->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? HTTPRequest("", *Url::parse("https://none.invalid/")) : requests.front();
    }
};

// nlohmann turns a braced list into an object when each element is a pair that starts with text.
// An entry with a third element, or with a number as its key, would make the whole document an
// array and fail the rows that expect success.
json goodConfiguration() {
    return {
        {"issuer", computerText},
        {"client_id", "velmora-ios"},
        {"redirect_uri", "https://control.example.test/ios/callback"},
        {"token_endpoint", devicePrefix + "token"},
        {"status_endpoint", devicePrefix + "status"},
        {"revocation_endpoint", devicePrefix + "revoke"},
        {"approvals_endpoint", devicePrefix + "approvals"},
    };
}

// The half second in expires_in shows that the lifetime keeps its fraction: a client that cut it
// to 3600 would fail. 3600.5 has an exact binary form, so comparing it with EXPECT_EQ is sound.
json goodTokens() {
    return {{"access_token", "access"},
            {"token_type", "Bearer"},
            {"expires_in", 3600.5},
            {"refresh_token", "refresh"},
            {"device_id", "device-1"}};
}

// Builds the request to compare with, field by field. The endpoint is put after devicePrefix, so
// "token" gives the path "/_system/device/token", and the 60 second timeout is part of what is
// expected of the client.
HTTPRequest expectedRequest(const std::string& method, const std::string& endpoint, HTTPHeaders headers,
                            std::string body = {}) {
    return HTTPRequest(method, *Url::parse(devicePrefix + endpoint), std::move(headers), std::move(body), 60s);
}

TEST_F(ClientFixture, EveryCallSendsExactlyItsRequest) {
    const HTTPHeaders accept{{"Accept", "application/json"}};
    const HTTPHeaders form{{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    struct Case {
        const char* name;
        // The calls return different types, so each lambda drops its result; that lets them share
        // one function type. The const client means that a call which changes the client's own
        // state would not compile here.
        std::function<void(const OwnerDeviceClient&)> call;
        HTTPRequest expected;
    };
    // Bodies are compared as whole text, so the order of the fields counts as well as their
    // encoding. A space has to become %20, and "r+t/=" has to become "r%2Bt%2F%3D": a bare plus
    // would be read back as a space by a form decoder. The token travels in the Authorization
    // header for status and web-session, but in the body for revoke.
    const std::vector<Case> cases = {
        {"configuration", [](const auto& c) { (void)c.checkConfiguration(); },
         expectedRequest("GET", "configuration", accept)},
        {"exchange", [](const auto& c) { (void)c.exchange("the code", "verifier-1"); },
         expectedRequest("POST", "token", form,
                         "grant_type=authorization_code&code=the%20code"
                         "&redirect_uri=https%3A%2F%2Fcontrol.example.test%2Fios%2Fcallback"
                         "&client_id=velmora-ios&code_verifier=verifier-1"
                         "&resource=https%3A%2F%2Fcomputer.example.test%3A8443%2F_system%2Fdevice")},
        {"refresh", [](const auto& c) { (void)c.refresh("r+t/="); },
         expectedRequest("POST", "token", form, "grant_type=refresh_token&client_id=velmora-ios&refresh_token=r%2Bt%2F%3D")},
        {"status", [](const auto& c) { (void)c.status("tok"); },
         expectedRequest("GET", "status", {{"Accept", "application/json"}, {"Authorization", "Bearer tok"}})},
        {"revoke", [](const auto& c) { (void)c.revoke("tok en"); },
         expectedRequest("POST", "revoke", form, "token=tok%20en")},
        {"web-session", [](const auto& c) { (void)c.webSession("tok", "challenge_-", "/things/a b?x=1&y"); },
         expectedRequest("POST", "web-session",
                         {{"Accept", "application/json"},
                          {"Authorization", "Bearer tok"},
                          {"Content-Type", "application/x-www-form-urlencoded"}},
                         "context_challenge=challenge_-&destination=%2Fthings%2Fa%20b%3Fx%3D1%26y")},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<ScriptedTransport>();
        // A client and transport of its own for each row, so that the count of one below belongs
        // to this row's call and a hidden extra request would show.
        OwnerDeviceClient fresh(origin(computerText), origin("https://control.example.test"), transport);
        // The call needs some answer to finish. With this status no success body is needed, and
        // the outcome is dropped: the table is about the request alone.
        transport->enqueueStatus(599);
        c.call(fresh);
        auto requests = transport->requests();
        // It has to be ASSERT, since front() on an empty vector is undefined. It also shows that
        // the failing status led to no second try.
        ASSERT_EQ(requests.size(), 1u) << c.name;
        const HTTPRequest& sent = requests.front();
        EXPECT_EQ(sent.method, c.expected.method) << c.name;
        EXPECT_EQ(sent.url.text(), c.expected.url.text()) << c.name;
        EXPECT_EQ(sent.headers, c.expected.headers) << c.name;
        EXPECT_EQ(sent.body, c.expected.body) << c.name;
        EXPECT_EQ(sent.timeout, c.expected.timeout) << c.name;
    }
}

// The origin is brought to one form before addresses are built from it: the host goes to lower
// case and :443 disappears, as it is the default for https. The control origin's 9443 is not the
// default and has to survive into the redirect address.
TEST(OwnerDeviceClientAddresses, FollowTheComputerOriginWithoutADefaultPort) {
    auto transport = std::make_shared<ScriptedTransport>();
    OwnerDeviceClient plain(origin("https://Computer.Example.TEST:443"), origin("https://control.example.test:9443"),
                            transport);
    EXPECT_EQ(plain.endpointURL("approvals").text(), "https://computer.example.test/_system/device/approvals");
    EXPECT_EQ(plain.webSessionURL().text(), "https://computer.example.test/_system/device/web-session");
    EXPECT_EQ(plain.computerOriginText(), "https://computer.example.test");
    EXPECT_EQ(plain.resourceText(), "https://computer.example.test/_system/device");

    // The lines above build addresses without sending anything, so the exchange is the first
    // recorded request. The answer is a failure because just the body that was sent matters.
    transport->enqueueStatus(500);
    (void)plain.exchange("c", "v");
    // The final & in the expected text marks the end of the field, so a redirect address with
    // something added after "callback" would not match.
    EXPECT_THAT(transport->requests().front().body,
                ::testing::HasSubstr("redirect_uri=https%3A%2F%2Fcontrol.example.test%3A9443%2Fios%2Fcallback&"));
}

TEST_F(ClientFixture, ConfigurationMustNameExactlyThisComputerAndClient) {
    using Edit = std::function<void(json&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool accepted;
    };
    // The values are compared as text, not as equivalent addresses: a final slash or an upper case
    // host in the issuer is refused, although either could lead to the same server. Keys the
    // client does not know are ignored, so a server may add some without shutting out this client.
    const std::vector<Case> cases = {
        {"as served", [](json&) {}, true},
        {"extra keys", [](json& d) { d["upload_max_bytes"] = 5; }, true},
        {"issuer with /", [](json& d) { d["issuer"] = computerText + "/"; }, false},
        {"issuer upper case", [](json& d) { d["issuer"] = "https://COMPUTER.example.test:8443"; }, false},
        {"other client", [](json& d) { d["client_id"] = "velmora-mac"; }, false},
        {"other redirect", [](json& d) { d["redirect_uri"] = "https://control.example.test/ios/callback/"; }, false},
        {"other token endpoint", [](json& d) { d["token_endpoint"] = devicePrefix + "token2"; }, false},
        {"other status endpoint", [](json& d) { d["status_endpoint"] = "https://elsewhere.test/status"; }, false},
        {"other revocation endpoint", [](json& d) { d["revocation_endpoint"] = devicePrefix + "revocation"; }, false},
        {"missing key", [](json& d) { d.erase("revocation_endpoint"); }, false},
        {"number for text", [](json& d) { d["client_id"] = 7; }, false},
    };
    for (const auto& c : cases) {
        // A new document for each row, so that edits do not pile up. The transport and client are
        // shared, which works because one answer is queued right before one call.
        json document = goodConfiguration();
        c.edit(document);
        transport->enqueueJSON(200, document);
        auto result = client.checkConfiguration();
        if (c.accepted) {
            EXPECT_TRUE(result) << c.name;
        } else {
            // Must be ASSERT: error() may be read only when there is no value. Such a failure ends
            // the whole test, so the rows after it are not run.
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), OwnerDeviceFailure::unsupported) << c.name;
        }
    }
}

TEST_F(ClientFixture, ConfigurationStatusDecidesBeforeTheBody) {
    struct Case {
        std::function<void(ScriptedTransport&)> answer;
        OwnerDeviceFailure expected;
    };
    // A good document comes with the 500, 503 and 403 rows to show that it does not rescue a bad
    // status. Server errors and transport failures count as unreachable, which may pass; the 403,
    // 404 and redirect rows, and a 200 without a usable object, count as unsupported. The redirect
    // points back to the same endpoint and is still not accepted.
    const std::vector<Case> cases = {
        {[](auto& t) { t.enqueueFailure(TransportFailure::timedOut); }, OwnerDeviceFailure::unreachable},
        {[](auto& t) { t.enqueueJSON(503, goodConfiguration()); }, OwnerDeviceFailure::unreachable},
        {[](auto& t) { t.enqueueJSON(500, goodConfiguration()); }, OwnerDeviceFailure::unreachable},
        {[](auto& t) { t.enqueueJSON(403, goodConfiguration()); }, OwnerDeviceFailure::unsupported},
        {[](auto& t) { t.enqueueStatus(302, "", {{"Location", devicePrefix + "configuration"}}); },
         OwnerDeviceFailure::unsupported},
        {[](auto& t) { t.enqueueStatus(404); }, OwnerDeviceFailure::unsupported},
        {[](auto& t) { t.enqueueStatus(200, "<html>"); }, OwnerDeviceFailure::unsupported},
        {[](auto& t) { t.enqueueJSON(200, json::array()); }, OwnerDeviceFailure::unsupported},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].answer(*transport);
        auto result = client.checkConfiguration();
        // The rows have no name, so their index is printed to tell which one failed.
        ASSERT_FALSE(result) << i;
        EXPECT_EQ(result.error(), cases[i].expected) << i;
    }
}

TEST_F(ClientFixture, DefaultPortWrittenOutInTheIssuerIsAnotherComputer) {
    // With the default port the client's own text for this computer has no port, so an issuer with
    // :443 differs from it as text even though it means the same origin. The client here shares
    // the fixture's transport, while the fixture's own client stays idle.
    OwnerDeviceClient plain(origin("https://computer.example.test"), origin("https://control.example.test"),
                            transport);
    // There is no approvals_endpoint in this document, and the second half of the test accepts it,
    // so that key is not required.
    json document = {
        {"issuer", "https://computer.example.test:443"},
        {"client_id", "velmora-ios"},
        {"redirect_uri", "https://control.example.test/ios/callback"},
        {"token_endpoint", "https://computer.example.test/_system/device/token"},
        {"status_endpoint", "https://computer.example.test/_system/device/status"},
        {"revocation_endpoint", "https://computer.example.test/_system/device/revoke"},
    };
    transport->enqueueJSON(200, document);
    EXPECT_EQ(plain.checkConfiguration().error(), OwnerDeviceFailure::unsupported);
    // Just the issuer changes between the two calls. The acceptance that follows proves that the
    // port was the reason for the refusal and not another field.
    document["issuer"] = "https://computer.example.test";
    transport->enqueueJSON(200, document);
    EXPECT_TRUE(plain.checkConfiguration());
}

TEST_F(ClientFixture, TokenAnswersAreCheckedBeforeUse) {
    using Edit = std::function<void(json&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool accepted;
    };
    // The token type is compared without regard to case, but it has to be bearer. An empty device
    // id passes while a missing one does not, so the key is required and its content is not
    // checked. Both tokens must have text in them. A lifetime of 0 is refused like -5, so it has
    // to be above zero, and it has to be a number: "3600" as text fails.
    const std::vector<Case> cases = {
        {"as served", [](json&) {}, true},
        {"bearer in any case", [](json& d) { d["token_type"] = "bEARER"; }, true},
        {"empty device id", [](json& d) { d["device_id"] = ""; }, true},
        {"mac token", [](json& d) { d["token_type"] = "mac"; }, false},
        {"empty access token", [](json& d) { d["access_token"] = ""; }, false},
        {"empty refresh token", [](json& d) { d["refresh_token"] = ""; }, false},
        {"no lifetime", [](json& d) { d["expires_in"] = 0; }, false},
        {"negative lifetime", [](json& d) { d["expires_in"] = -5; }, false},
        {"lifetime as text", [](json& d) { d["expires_in"] = "3600"; }, false},
        {"no device id", [](json& d) { d.erase("device_id"); }, false},
        {"no refresh token", [](json& d) { d.erase("refresh_token"); }, false},
        {"null access token", [](json& d) { d["access_token"] = nullptr; }, false},
    };
    for (const auto& c : cases) {
        json document = goodTokens();
        c.edit(document);
        transport->enqueueJSON(200, document);
        auto result = client.refresh("r");
        if (c.accepted) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(result->accessToken, "access");
            EXPECT_EQ(result->refreshToken, "refresh");
            EXPECT_EQ(result->expiresIn, 3600.5);
        } else {
            ASSERT_FALSE(result) << c.name;
            // A malformed 200 is reported as unreachable, not as rejected, so a garbled answer
            // cannot be taken for the server turning down the refresh token.
            EXPECT_EQ(result.error(), OwnerDeviceFailure::unreachable) << c.name;
        }
    }
    // The table went through refresh; this shows that exchange reads the same document into the
    // same four values.
    transport->enqueueJSON(200, goodTokens());
    EXPECT_EQ(client.exchange("c", "v"), OwnerDeviceTokens::make("access", "refresh", 3600.5, "device-1"));
}

// One row of a status table: how the transport answers, and what the call gives.
struct Outcome {
    const char* name;
    std::function<void(ScriptedTransport&)> answer;
    std::optional<OwnerDeviceFailure> failure;  // none: success
};

// The braces make an object with one key: the code "invalid_grant" is sent as
// {"error":"invalid_grant"}.
void enqueueError(ScriptedTransport& transport, int status, const std::string& code) {
    transport.enqueueJSON(status, {{"error", code}});
}

// Runs the rows in order against one transport, queueing one answer and making one call each time.
// The call is a template parameter because the results differ in type: tokens, a status, a
// lifetime or nothing. It is enough that the result converts to bool and has error(). A row
// without a failure checks just for success, not for the value.
template <typename Call>
void expectOutcomes(ScriptedTransport& transport, const std::vector<Outcome>& outcomes, Call call) {
    for (const auto& outcome : outcomes) {
        outcome.answer(transport);
        auto result = call();
        if (!outcome.failure) {
            EXPECT_TRUE(result) << outcome.name;
        } else {
            // ASSERT returns from this helper, not from the test that called it: the remaining
            // rows are skipped, but lines after the helper call still run. It also requires the
            // helper to return void.
            ASSERT_FALSE(result) << outcome.name;
            EXPECT_EQ(result.error(), *outcome.failure) << outcome.name;
        }
    }
}

TEST_F(ClientFixture, TokenCallMapsStatuses) {
    // In this table rejected needs both parts: status 400 and the error text "invalid_grant". The
    // same text with 401, or as a plain body that is not JSON, gives unreachable. Good tokens sent
    // with 201, 302 or 500 are not used either, so success takes exactly 200. A 404 is kept apart
    // as unsupported.
    expectOutcomes(*transport,
                   {
                       {"transport", [](auto& t) { t.enqueueFailure(TransportFailure::cannotConnect); },
                        OwnerDeviceFailure::unreachable},
                       {"invalid_grant", [](auto& t) { enqueueError(t, 400, "invalid_grant"); },
                        OwnerDeviceFailure::rejected},
                       {"invalid_request", [](auto& t) { enqueueError(t, 400, "invalid_request"); },
                        OwnerDeviceFailure::unreachable},
                       {"400 not JSON", [](auto& t) { t.enqueueStatus(400, "invalid_grant"); },
                        OwnerDeviceFailure::unreachable},
                       {"400 error not text", [](auto& t) { t.enqueueJSON(400, {{"error", 1}}); },
                        OwnerDeviceFailure::unreachable},
                       {"401", [](auto& t) { enqueueError(t, 401, "invalid_grant"); }, OwnerDeviceFailure::unreachable},
                       {"404", [](auto& t) { t.enqueueStatus(404); }, OwnerDeviceFailure::unsupported},
                       {"302", [](auto& t) { t.enqueueJSON(302, goodTokens()); }, OwnerDeviceFailure::unreachable},
                       {"500", [](auto& t) { t.enqueueJSON(500, goodTokens()); }, OwnerDeviceFailure::unreachable},
                       {"200 not JSON", [](auto& t) { t.enqueueStatus(200, "{"); }, OwnerDeviceFailure::unreachable},
                       {"201", [](auto& t) { t.enqueueJSON(201, goodTokens()); }, OwnerDeviceFailure::unreachable},
                   },
                   [&] { return client.exchange("code", "verifier"); });
}

TEST_F(ClientFixture, StatusReadsTheComputerAndItsOwner) {
    // The hostname keeps its capital letter, the unknown version key is ignored and an empty email
    // is a valid answer. The table below refuses an owner with no email key at all.
    transport->enqueueJSON(200, {{"computer", {{"hostname", "Computer.example.test"}, {"version", "9"}}},
                                 {"owner", {{"email", ""}}}});
    EXPECT_EQ(client.status("tok"), OwnerDeviceStatus::make("Computer.example.test", ""));

    // Here a bare 401 means rejected and its body does not matter, unlike the token call, where
    // 401 gives unreachable. A 200 with the wrong shape is unreachable, as it is for tokens.
    expectOutcomes(*transport,
                   {
                       {"transport", [](auto& t) { t.enqueueFailure(TransportFailure::secureConnectionFailed); },
                        OwnerDeviceFailure::unreachable},
                       {"401", [](auto& t) { t.enqueueStatus(401); }, OwnerDeviceFailure::rejected},
                       {"404", [](auto& t) { t.enqueueStatus(404); }, OwnerDeviceFailure::unsupported},
                       {"403", [](auto& t) { t.enqueueStatus(403); }, OwnerDeviceFailure::unreachable},
                       {"302", [](auto& t) { t.enqueueStatus(302); }, OwnerDeviceFailure::unreachable},
                       {"owner without email",
                        [](auto& t) { t.enqueueJSON(200, {{"computer", {{"hostname", "h"}}}, {"owner", json::object()}}); },
                        OwnerDeviceFailure::unreachable},
                       {"computer not an object",
                        [](auto& t) { t.enqueueJSON(200, {{"computer", "h"}, {"owner", {{"email", "e"}}}}); },
                        OwnerDeviceFailure::unreachable},
                       {"not JSON", [](auto& t) { t.enqueueStatus(200, "ok"); }, OwnerDeviceFailure::unreachable},
                   },
                   [&] { return client.status("tok"); });
}

TEST_F(ClientFixture, RevokeSucceedsOnlyOn200) {
    // Revoking has one kind of failure: even 404 and invalid_grant come out as unreachable. A 204
    // fails too, although it is a success status in HTTP. The body of the 200 is not JSON, which
    // shows that the status alone decides.
    expectOutcomes(*transport,
                   {
                       {"200", [](auto& t) { t.enqueueStatus(200, "not read"); }, std::nullopt},
                       {"204", [](auto& t) { t.enqueueStatus(204); }, OwnerDeviceFailure::unreachable},
                       {"400", [](auto& t) { enqueueError(t, 400, "invalid_grant"); }, OwnerDeviceFailure::unreachable},
                       {"404", [](auto& t) { t.enqueueStatus(404); }, OwnerDeviceFailure::unreachable},
                       {"transport", [](auto& t) { t.enqueueFailure(TransportFailure::cancelled); },
                        OwnerDeviceFailure::unreachable},
                   },
                   [&] { return client.revoke("tok"); });
}

TEST_F(ClientFixture, WebSessionAcceptsOnlyItsOwnRedeemAddressAndCookie) {
    // The lifetime is what webSession returns, so the half in 45.5 again guards against rounding.
    // The other two fields have to match what the client expects before it hands that number out.
    const json good = {{"redeem_uri", devicePrefix + "web-session"},
                       {"context_cookie", "__Host-velmora_device_exchange"},
                       {"expires_in", 45.5}};
    transport->enqueueJSON(200, good);
    EXPECT_EQ(client.webSession("tok", "c", "/"), 45.5);

    // Makes an answer from the good document with one key replaced. The inner lambda holds its own
    // copy of the document, since it runs after this function has returned and the local one is
    // gone. The reference to good is used only while the row is being built.
    const auto with = [&good](const char* key, json value) {
        json document = good;
        document[key] = std::move(value);
        return [document](ScriptedTransport& t) { t.enqueueJSON(200, document); };
    };
    // A 200 with wrong content is unsupported here, whereas the token and status calls report it
    // as unreachable. The 302 row carries the good document and still fails, so the status is
    // settled before the body is read.
    expectOutcomes(*transport,
                   {
                       {"other redeem address", with("redeem_uri", "https://elsewhere.test/_system/device/web-session"),
                        OwnerDeviceFailure::unsupported},
                       {"redeem with a final /", with("redeem_uri", devicePrefix + "web-session/"),
                        OwnerDeviceFailure::unsupported},
                       {"other cookie", with("context_cookie", "__Host-velmora_session"), OwnerDeviceFailure::unsupported},
                       {"no life", with("expires_in", 0), OwnerDeviceFailure::unsupported},
                       {"not JSON", [](auto& t) { t.enqueueStatus(200, "<html>"); }, OwnerDeviceFailure::unsupported},
                       {"401", [](auto& t) { t.enqueueStatus(401); }, OwnerDeviceFailure::rejected},
                       {"404", [](auto& t) { t.enqueueStatus(404); }, OwnerDeviceFailure::unsupported},
                       {"302", [&good](auto& t) { t.enqueueJSON(302, good); }, OwnerDeviceFailure::unreachable},
                       {"503", [](auto& t) { t.enqueueStatus(503); }, OwnerDeviceFailure::unreachable},
                       {"transport", [](auto& t) { t.enqueueFailure(TransportFailure::connectionLost); },
                        OwnerDeviceFailure::unreachable},
                   },
                   [&] { return client.webSession("tok", "c", "/"); });
}

TEST(FormEncoding, KeepsUnicodeLettersMarksAndDigitsAndEscapesTheRest) {
    // Letters, marks and digits of any script pass through as raw UTF-8, so this differs from
    // plain URL encoding, which would escape them. The two spellings of é, one code point or e
    // with a mark, each come out as they went in: nothing is normalised. The row with a zero byte
    // gives its length, because a string built from the bare literal would stop at "a".
    const std::pair<std::string, std::string> cases[] = {
        {" ", "%20"},
        {"&", "%26"},
        {"=", "%3D"},
        {"/", "%2F"},
        {"+", "%2B"},
        {"%", "%25"},
        {"?#[]@!$'()*,;:", "%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A"},
        {"-._~AZaz09", "-._~AZaz09"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                      // é, a letter
        {"e\xCC\x81", "e\xCC\x81"},                          // e + combining acute, a mark
        {"\xD9\xA3", "\xD9\xA3"},                            // Arabic-Indic three, a digit
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // CJK letters
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},                // an emoji is a symbol
        {"\xC2\xA0", "%C2%A0"},                              // no-break space
        {std::string("a\0b", 3), "a%00b"},
        {"\xFF\xC3", "%FF%C3"},                              // not UTF-8: byte by byte
    };
    for (const auto& [value, encoded] : cases) EXPECT_EQ(formEncodedValue(value), encoded) << encoded;
    // Just the values are encoded: the key "a b" keeps its space, so callers must pass keys that
    // need no escaping. An empty value still gets its equals sign, and an empty list gives an
    // empty body.
    EXPECT_EQ(formEncodedBody({{"a b", "1 2"}, {"c", ""}}), "a b=1%202&c=");
    EXPECT_EQ(formEncodedBody({}), "");
}

}  // namespace
}  // namespace velmora
