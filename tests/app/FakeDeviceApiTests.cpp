// The fake computer and control origin refuse what a real one would: each
// endpoint against requests that are wrong in one way each.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/base/FormEncoding.h"
#include "tests/support/TestTransport.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"

namespace velmora {
namespace {

// Accept comes before Content-Type, and the token endpoint depends on that order: the same pair
// swapped is answered with 400.
const HTTPHeaders formHeaders{{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};

// The order of the members matters, as each is built from those above it: computer needs the
// origin of control, transport needs the resolve entries of both, and tokens come from the
// finished computer. Moving one up would read a member that does not exist yet.
struct FakeApiFixture : ::testing::Test {
    FakeControlOrigin control;
    FakeComputer computer{[this] {
        FakeComputer::Options options;
        options.controlOrigin = control.origin();
        return options;
    }()};
    std::shared_ptr<DeviceHTTPTransport> transport = testTransport({control.resolveEntry(), computer.resolveEntry()});
    FakeComputer::Tokens tokens = computer.issueTokens();

    void SetUp() override { control.offerSignIn(computer); }

    // The fields are handed to the encoder in the order given, which the out-of-order cases rely
    // on. The parse result is dereferenced unchecked, so the endpoint must give a valid URL.
    HTTPRequest post(const std::string& endpoint, const FormFields& fields, HTTPHeaders headers = formHeaders) const {
        return HTTPRequest("POST", *Url::parse(computer.endpointURL(endpoint)), std::move(headers),
                           formEncodedBody(fields));
    }
    // Accept is headers[0] and Authorization headers[1]; the status test changes Accept by that
    // index, so keep the order.
    HTTPRequest getWithToken(const std::string& endpoint, const std::string& token) const {
        return HTTPRequest("GET", *Url::parse(computer.endpointURL(endpoint)),
                           {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}});
    }
    // These six fields in this order are what the good exchange sends. Tests reach into them by
    // position: [1] is the code, [2] the redirect, and the last one, resource, is removed by
    // pop_back.
    FormFields exchangeFields(const std::string& code, const std::string& verifier) const {
        return {{"grant_type", "authorization_code"}, {"code", code},
                {"redirect_uri", control.origin() + "/ios/callback"}, {"client_id", "velmora-ios"},
                {"code_verifier", verifier}, {"resource", computer.origin() + "/_system/device"}};
    }

    // An empty error means that only the status is compared; the body is then not parsed at all.
    struct Case {
        const char* what;
        HTTPRequest request;
        int status;
        std::string error = {};
    };
    // Sends the requests one after another over the shared transport, so what one case does to the
    // servers is there for the next. When a request gets no response, the ASSERT leaves this
    // helper and skips the remaining cases, but the calling test goes on after it.
    void expectAnswers(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            auto response = transport->data(c.request, {});
            ASSERT_TRUE(response) << c.what;
            EXPECT_EQ(response->status, c.status) << c.what;
            if (!c.error.empty()) {
                auto body = nlohmann::json::parse(response->body, nullptr, false);
                EXPECT_EQ(body.value("error", ""), c.error) << c.what;
            }
        }
    }
};

// The good exchange at the end shows that the base request is acceptable, so each refusal before
// it comes from the one part that was changed.
TEST_F(FakeApiFixture, TokenEndpointRefusesMalformedAndForeignGrants) {
    // 43 characters is the shortest code verifier that PKCE allows. The wrong verifier has the
    // same length, so it fails by its value and not by its size.
    const std::string verifier(43, 'v');
    // Issues a new code on every call, bound to the challenge of the verifier. No two cases share
    // a code, so a refusal can't be the result of an earlier case having used it.
    const auto code = [&] { return computer.authorizationCodes()->issue(s256Challenge(verifier)); };
    // Replaces the value in place, so the order and number of fields stay right and only the value
    // is wrong. A name that is not in the list changes nothing.
    const auto withField = [&](const std::string& name, const std::string& value) {
        FormFields fields = exchangeFields(code(), verifier);
        for (auto& field : fields)
            if (field.first == name) field.second = value;
        return fields;
    };
    // Gives grant_type, redirect_uri, code and then the rest: every field is present with a right
    // value, only the order differs.
    FormFields reordered = exchangeFields(code(), verifier);
    std::swap(reordered[1], reordered[2]);
    FormFields missing = exchangeFields(code(), verifier);
    missing.pop_back();
    HTTPHeaders withCredentials = formHeaders;
    // Appended at the end, so the first two headers keep their proper order and only the presence
    // of credentials is at fault.
    withCredentials.emplace_back("Authorization", "Bearer " + tokens.accessToken);
    HTTPHeaders backwards{{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};

    expectAnswers({
        {"GET", HTTPRequest("GET", *Url::parse(computer.endpointURL("token")), {{"Accept", "application/json"}}), 405},
        {"JSON body", post("token", exchangeFields(code(), verifier),
                           {{"Accept", "application/json"}, {"Content-Type", "application/json"}}), 415},
        {"credentials", post("token", exchangeFields(code(), verifier), withCredentials), 400, "invalid_request"},
        {"headers out of order", post("token", exchangeFields(code(), verifier), backwards), 400},
        {"fields out of order", post("token", reordered), 400, "invalid_request"},
        {"field missing", post("token", missing), 400, "invalid_request"},
        {"unknown grant", post("token", {{"grant_type", "password"}}), 400, "unsupported_grant_type"},
        {"unknown code", post("token", exchangeFields("code-nobody-issued", verifier)), 400, "invalid_grant"},
        {"wrong verifier", post("token", exchangeFields(code(), std::string(43, 'w'))), 400, "invalid_grant"},
        {"other redirect", post("token", withField("redirect_uri", "https://control.example.test/ios/callback")), 400,
         "invalid_grant"},
        {"other client", post("token", withField("client_id", "velmora-mac")), 400, "invalid_client"},
        {"other resource", post("token", withField("resource", computer.origin())), 400, "invalid_target"},
        {"refresh, fields out of order",
         post("token", {{"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken},
                        {"client_id", "velmora-ios"}}),
         400, "invalid_request"},
        {"refresh, unknown token",
         post("token", {{"grant_type", "refresh_token"}, {"client_id", "velmora-ios"}, {"refresh_token", "nope"}}),
         400, "invalid_grant"},
        {"good exchange", post("token", exchangeFields(code(), verifier)), 200},
    });
    // The refresh with its fields out of order carried this real token. A refused request must not
    // use it up, and the exchange of another code must not end it either.
    EXPECT_TRUE(computer.acceptsRefreshToken(tokens.refreshToken));
}

TEST_F(FakeApiFixture, StatusEndpointWantsALiveBearerToken) {
    // Both headers carry the same live token, so it is the repetition that is refused and not a
    // bad token.
    HTTPRequest twoTokens = getWithToken("status", tokens.accessToken);
    twoTokens.headers.emplace_back("Authorization", "Bearer " + tokens.accessToken);
    HTTPRequest withBody = getWithToken("status", tokens.accessToken);
    withBody.body = "x";
    HTTPRequest anyAccept = getWithToken("status", tokens.accessToken);
    anyAccept.headers[0].second = "*/*";
    expectAnswers({
        {"no token", HTTPRequest("GET", *Url::parse(computer.endpointURL("status")), {{"Accept", "application/json"}}),
         401, "invalid_token"},
        {"two tokens", twoTokens, 401},
        {"refresh token", getWithToken("status", tokens.refreshToken), 401, "invalid_token"},
        {"any Accept", anyAccept, 406},
        {"POST", post("status", {}), 405},
        {"good", getWithToken("status", tokens.accessToken), 200},
        // Last: the server leaves a GET's body unread on the connection.
        {"a body", withBody, 400},
    });
}

// Runs in two steps, because a 200 does not tell whether anything was revoked: an unknown token
// gets it too. The tokens are therefore checked after the harmless requests and again after the
// real one.
TEST_F(FakeApiFixture, RevokeEndpointTakesOnlyAToken) {
    HTTPHeaders withCredentials = formHeaders;
    withCredentials.emplace_back("Authorization", "Bearer " + tokens.accessToken);
    expectAnswers({
        {"extra field", post("revoke", {{"token", tokens.refreshToken}, {"token_type_hint", "refresh_token"}}), 400},
        {"credentials", post("revoke", {{"token", tokens.refreshToken}}, withCredentials), 400},
        {"GET", HTTPRequest("GET", *Url::parse(computer.endpointURL("revoke")), {{"Accept", "application/json"}}), 405},
        {"unknown token", post("revoke", {{"token", "nope"}}), 200},
    });
    // Two of the refused requests named the real refresh token, so this also shows that a refusal
    // revokes nothing.
    EXPECT_TRUE(computer.acceptsAccessToken(tokens.accessToken));
    expectAnswers({{"access token", post("revoke", {{"token", tokens.accessToken}}), 200}});
    EXPECT_FALSE(computer.acceptsAccessToken(tokens.accessToken));
    // Only the access token was sent, yet the refresh token issued with it ends as well.
    EXPECT_FALSE(computer.acceptsRefreshToken(tokens.refreshToken));
}

TEST_F(FakeApiFixture, WebSessionEndpointChecksTokenOrderAndValues) {
    const std::string challenge = s256Challenge("verifier");
    // Here the accepted order is Accept, Authorization, Content-Type, with the token in the
    // middle. Swapping [1] and [2] below moves it to the end, which is answered with 400 although
    // the token is live.
    const auto request = [&](const FormFields& fields, const std::string& token) {
        HTTPHeaders headers{{"Accept", "application/json"},
                            {"Authorization", "Bearer " + token},
                            {"Content-Type", "application/x-www-form-urlencoded"}};
        return post("web-session", fields, headers);
    };
    HTTPRequest swappedHeaders = request({{"context_challenge", challenge}, {"destination", "/"}}, tokens.accessToken);
    std::swap(swappedHeaders.headers[1], swappedHeaders.headers[2]);
    expectAnswers({
        {"no token", post("web-session", {{"context_challenge", challenge}, {"destination", "/"}}), 401},
        {"unknown token", request({{"context_challenge", challenge}, {"destination", "/"}}, "nope"), 401},
        {"headers out of order", swappedHeaders, 400},
        {"fields out of order", request({{"destination", "/"}, {"context_challenge", challenge}}, tokens.accessToken),
         400},
        {"not a challenge", request({{"context_challenge", "short"}, {"destination", "/"}}, tokens.accessToken), 400},
        {"not a path",
         request({{"context_challenge", challenge}, {"destination", "https://x.test/"}}, tokens.accessToken), 400},
        {"good", request({{"context_challenge", challenge}, {"destination", "/a?b"}}, tokens.accessToken), 200},
    });
    // Six requests were refused before the good one, so a count of one shows that none of them
    // opened a session. It is an ASSERT because the next line reads element 0.
    ASSERT_EQ(computer.webSessions().size(), 1u);
    // The query is part of the destination and must come through the form encoding unchanged.
    EXPECT_EQ(computer.webSessions()[0].destination, "/a?b");
}

TEST_F(FakeApiFixture, SignInPageTakesOnlyChallengeStateAndName) {
    const std::string challenge = s256Challenge("verifier");
    // The query goes into the URL as written, without encoding, so callers pass only characters
    // that are valid there.
    const auto page = [&](const std::string& query) {
        return HTTPRequest("GET", *Url::parse(control.url("/ios/sign-in?" + query)));
    };
    const auto submit = [&](const FormFields& fields) {
        return HTTPRequest("POST", *Url::parse(control.url("/ios/sign-in")),
                           {{"Content-Type", "application/x-www-form-urlencoded"}}, formEncodedBody(fields));
    };
    // The first two cases differ only in device_name, which makes it optional. A client_id or
    // code_challenge_method is refused even beside a valid challenge and state.
    expectAnswers({
        {"good", page("code_challenge=" + challenge + "&state=s&device_name=Mac"), 200},
        {"no name", page("code_challenge=" + challenge + "&state=s"), 200},
        {"no state", page("code_challenge=" + challenge), 400},
        {"client id", page("code_challenge=" + challenge + "&state=s&client_id=velmora-ios"), 400},
        {"method", page("code_challenge=" + challenge + "&code_challenge_method=S256&state=s"), 400},
        {"plain challenge", page("code_challenge=verifier&state=s"), 400},
        {"unknown outcome", submit({{"code_challenge", challenge}, {"state", "s"}, {"outcome", "maybe"}}), 400},
        {"no state submitted", submit({{"code_challenge", challenge}, {"outcome", "approve"}}), 400},
        {"callback", HTTPRequest("GET", *Url::parse(control.url("/ios/callback?state=s&code=c"))), 200},
    });
    // Neither showing the page nor a refused submit may leave a trace: no sign-in is recorded and
    // the computer has issued no code.
    EXPECT_TRUE(control.signIns().empty());
    EXPECT_TRUE(computer.authorizationCodes()->challenges().empty());
}

}  // namespace
}  // namespace velmora
