// Sign-in and the device API end to end: the live transport, the fake
// control origin's sign-in pages and the fake computer, over HTTPS.
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "VelmoraDomain/session/PhoneSignInAttempt.h"
#include "VelmoraDomain/session/PhoneSignInCallback.h"
#include "tests/support/TestTransport.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"

namespace velmora {
namespace {

using ::testing::HasSubstr;
using Fault = FakeComputer::Fault;

// Walks one attempt from the sign-in form to the callback address, trades the callback's code for
// tokens, and calls the device endpoints with them. signIn() yields the callback,
// PhoneSignInCallback::grant checks it against the attempt and the control origin, and client()
// makes the caller for what follows. The attempt is shared state: its challenge and state go into
// the form, and its verifier has to reach the exchange. The token reuse and fault tests skip the
// form and take tokens straight from the computer. Members initialize in declaration order, so the
// servers must stay above whatever reads their addresses.
struct SignInFixture : ::testing::Test {
    FakeControlOrigin controlServer;
    // The lambda runs while the fixture is being constructed and reads controlServer.origin(), so
    // controlServer has to be declared before this member.
    FakeComputer computer{[this] {
        FakeComputer::Options options;
        options.controlOrigin = controlServer.origin();
        return options;
    }()};
    // One transport serves both the sign-in pages and the device calls, so it needs a resolve
    // entry from each server and must be built after both.
    std::shared_ptr<DeviceHTTPTransport> transport =
        testTransport({controlServer.resolveEntry(), computer.resolveEntry()});
    WebOrigin control = *WebOrigin::parse(controlServer.origin());
    PhoneSignInAttempt attempt{PhoneSignInAttempt::systemRandom};

    void SetUp() override { controlServer.offerSignIn(computer); }

    // Each call builds a new client. When a second client() call is refused, the refusal therefore
    // rests on what the computer remembers, not on a field of the earlier client object.
    OwnerDeviceClient client() const { return OwnerDeviceClient(*WebOrigin::parse(computer.origin()), control, transport); }

    // What the sign-in sheet does: open the page, submit its form with one
    // outcome, and stop at the callback address it is led to.
    Url signIn(const std::string& outcome) {
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // Url. Hence the EXPECT here and the separate check before the page body is read.
        auto page = transport->data(HTTPRequest("GET", attempt.signInURL(control, "Test Mac")), {});
        EXPECT_TRUE(page && page->status == 200);
        if (page) {
            EXPECT_THAT(page->body, HasSubstr("<form id=\"sign-in\" method=\"post\""));
            // The challenge in the page shows that signInURL carried this attempt's value to the
            // server. The form below sends it back, which ties the code to this attempt's
            // verifier.
            EXPECT_THAT(page->body, HasSubstr("value=\"" + attempt.codeChallenge() + "\""));
            EXPECT_THAT(page->body, HasSubstr("Sign in Test Mac"));
        }
        HTTPRequest submit("POST", *Url::parse(controlServer.url("/ios/sign-in")),
                           {{"Content-Type", "application/x-www-form-urlencoded"}},
                           formEncodedBody({{"code_challenge", attempt.codeChallenge()},
                                            {"state", attempt.state()},
                                            {"outcome", outcome}}));
        // The test needs the redirect itself: the transport has to hand back the 303 rather than
        // follow it, because the callback address is read from its Location header.
        auto answer = transport->data(submit, {});
        EXPECT_TRUE(answer && answer->status == 303);
        auto location = answer ? answer->header("Location") : std::nullopt;
        EXPECT_TRUE(location);
        // The substitute address gives the parser something to read when the header is missing;
        // the expectation above has already recorded that failure.
        auto callback = Url::parse(location.value_or("about:blank"));
        return *callback;
    }
};

// Each step uses what the one before it produced: the callback gives a code, the code gives
// tokens, the refresh replaces them, and the revocation ends the replacements. The order of the
// calls is therefore part of the test.
TEST_F(SignInFixture, SignsInAndUsesTheDeviceApiThroughTheRealTransport) {
    const Url callback = signIn(FakeControlOrigin::approve);
    // Loading the callback page does not spend the code, since the exchange further down still
    // succeeds with it.
    auto landing = transport->data(HTTPRequest("GET", callback), {});
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->status, 200);

    auto grant = PhoneSignInCallback::grant(callback, attempt, control);
    ASSERT_TRUE(grant) << grant.error();
    EXPECT_EQ(grant->computer, *WebOrigin::parse(computer.origin()));
    // An ASSERT, because the next line indexes the first element. The count also shows that one
    // submitted form made one sign-in.
    ASSERT_EQ(controlServer.signIns().size(), 1u);
    EXPECT_EQ(controlServer.signIns()[0].codeChallenge, attempt.codeChallenge());

    const OwnerDeviceClient device = client();
    ASSERT_TRUE(device.checkConfiguration());
    auto tokens = device.exchange(grant->code, attempt.codeVerifier());
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(tokens->expiresIn, 3600);
    EXPECT_EQ(tokens->deviceID, "device-1");
    // A code is good once.
    EXPECT_EQ(device.exchange(grant->code, attempt.codeVerifier()).error(), OwnerDeviceFailure::rejected);

    // These tokens came from the first exchange and still work here, so replaying the spent code
    // did not cost the owner the session.
    auto status = device.status(tokens->accessToken);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, OwnerDeviceStatus::make(computer.host(), "owner@example.test"));

    // A refresh replaces both tokens. The old access token stops working at once, although its
    // stated lifetime of 3600 is far from over.
    auto refreshed = device.refresh(tokens->refreshToken);
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_NE(refreshed->accessToken, tokens->accessToken);
    EXPECT_NE(refreshed->refreshToken, tokens->refreshToken);
    EXPECT_EQ(device.status(tokens->accessToken).error(), OwnerDeviceFailure::rejected);

    const std::string challenge = attempt.codeChallenge();
    // The destination carries a query on purpose: "/things?id=7" must reach the computer with its
    // question mark and equals sign intact, as the recorded web session confirms.
    EXPECT_EQ(device.webSession(refreshed->accessToken, challenge, "/things?id=7"), 60.0);
    ASSERT_EQ(computer.webSessions().size(), 1u);
    EXPECT_EQ(computer.webSessions()[0].contextChallenge, challenge);
    EXPECT_EQ(computer.webSessions()[0].destination, "/things?id=7");

    // Only the refresh token is handed in, yet the access token issued along with it must stop
    // working too.
    ASSERT_TRUE(device.revoke(refreshed->refreshToken));
    EXPECT_EQ(device.status(refreshed->accessToken).error(), OwnerDeviceFailure::rejected);
    EXPECT_EQ(device.refresh(refreshed->refreshToken).error(), OwnerDeviceFailure::rejected);
}

// The code was issued for the challenge of the fixture's attempt, so a verifier from any other
// attempt must be refused even though the code itself is genuine.
TEST_F(SignInFixture, ACodeNeedsTheVerifierOfItsChallenge) {
    auto grant = PhoneSignInCallback::grant(signIn(FakeControlOrigin::approve), attempt, control);
    ASSERT_TRUE(grant);
    PhoneSignInAttempt other(PhoneSignInAttempt::systemRandom);
    EXPECT_EQ(client().exchange(grant->code, other.codeVerifier()).error(), OwnerDeviceFailure::rejected);
    // The failed try spent the code.
    EXPECT_EQ(client().exchange(grant->code, attempt.codeVerifier()).error(), OwnerDeviceFailure::rejected);
}

// Refreshing with the first token yields a second pair. Presenting the first token again is
// refused and also ends the second pair, although nobody misused that one.
TEST_F(SignInFixture, ARotatedRefreshTokenUsedAgainEndsTheFamily) {
    const auto tokens = computer.issueTokens();
    auto rotated = client().refresh(tokens.refreshToken);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(client().refresh(tokens.refreshToken).error(), OwnerDeviceFailure::rejected);
    // The computer is asked directly, so these checks send no further refresh that could itself
    // change which tokens are valid.
    EXPECT_FALSE(computer.acceptsAccessToken(rotated->accessToken));
    EXPECT_FALSE(computer.acceptsRefreshToken(rotated->refreshToken));
}

TEST_F(SignInFixture, EachControlOriginErrorBecomesItsSignInFailure) {
    // The left side is the outcome submitted with the form, and the right side is what grant()
    // must make of the callback that results.
    const std::pair<std::string, SignInFailure> cases[] = {
        {"no_computer", SignInFailure::noComputer},
        {"computer_pending", SignInFailure::computerPending},
        {"computer_failed", SignInFailure::computerFailed},
        {"phone_sign_in_unavailable", SignInFailure::unsupportedComputer},
        {"computer_unreachable", SignInFailure::computerUnreachable},
        {"access_denied", SignInFailure::denied},
    };
    // The fixture's attempt serves every case, so a failed outcome must not prevent the same
    // attempt from being used again. For "no_computer" it gives noComputer, while the same outcome
    // read with another attempt gives plain failed.
    for (const auto& [outcome, failure] : cases) {
        auto grant = PhoneSignInCallback::grant(signIn(outcome), attempt, control);
        ASSERT_FALSE(grant) << outcome;
        EXPECT_EQ(grant.error(), failure) << outcome;
        // The same answer for another attempt's state is only a failure.
        PhoneSignInAttempt other(PhoneSignInAttempt::systemRandom);
        auto foreign = PhoneSignInCallback::grant(signIn(outcome), other, control);
        EXPECT_EQ(foreign.error(), SignInFailure::failed) << outcome;
    }
}

TEST_F(SignInFixture, ConfigurationNamingAnotherComputerOrClientIsUnsupported) {
    // The comparison has to be exact: a single trailing slash on the issuer or the token endpoint
    // is enough to make the configuration unsupported.
    const std::pair<const char*, nlohmann::json> edits[] = {
        {"issuer", computer.origin() + "/"},
        {"issuer", "https://other.example.test:" + std::to_string(computer.port())},
        {"client_id", "someone-else"},
        {"redirect_uri", "https://control.example.test/ios/callback"},
        {"token_endpoint", computer.endpointURL("token/")},
    };
    for (const auto& [key, value] : edits) {
        // Starting from the default document keeps one edit in force at a time. Otherwise the
        // first wrong issuer would remain and make the later cases pass for the wrong reason.
        computer.setConfiguration(computer.defaultConfiguration());
        computer.editConfiguration([&, key = key](nlohmann::json& document) { document[key] = value; });
        EXPECT_EQ(client().checkConfiguration().error(), OwnerDeviceFailure::unsupported) << key << " " << value;
    }
    // The unedited document is accepted, which shows that the refusals above came from the edits.
    computer.setConfiguration(computer.defaultConfiguration());
    EXPECT_TRUE(client().checkConfiguration());
}

TEST_F(SignInFixture, FaultAnswersMapToTheirFailures) {
    // One pair of tokens lasts through the whole table because a scripted answer stands in for the
    // computer's own handling, so the refresh token is not rotated. The closing loop then
    // refreshes with it just once.
    const auto tokens = computer.issueTokens();
    const OwnerDeviceClient device = client();
    using Call = std::function<std::optional<OwnerDeviceFailure>()>;
    // Generic because the calls return different result types. An empty optional means that the
    // call succeeded.
    const auto failureOf = [](const auto& result) -> std::optional<OwnerDeviceFailure> {
        if (result) return std::nullopt;
        return result.error();
    };
    const Call configuration = [&] { return failureOf(device.checkConfiguration()); };
    const Call token = [&] { return failureOf(device.refresh(tokens.refreshToken)); };
    const Call status = [&] { return failureOf(device.status(tokens.accessToken)); };
    // The computer never issued this token. The closing loop still expects success, so revoking an
    // unknown token counts as done.
    const Call revoke = [&] { return failureOf(device.revoke("unknown")); };
    const Call webSession = [&] { return failureOf(device.webSession(tokens.accessToken, std::string(43, 'a'), "/")); };
    struct Case {
        const char* endpoint;
        Fault fault;
        const Call* call;
        OwnerDeviceFailure expected;
    };
    // The same fault can mean different things at different endpoints. A redirect is unsupported
    // for the configuration but unreachable elsewhere. An unauthorized answer is a rejection for
    // status and web-session, but not for token, where invalidGrant plays that part. An empty
    // object is unsupported for web-session and unreachable for token and status.
    const Case cases[] = {
        {"configuration", Fault::unavailable, &configuration, OwnerDeviceFailure::unreachable},
        {"configuration", Fault::serverError, &configuration, OwnerDeviceFailure::unreachable},
        {"configuration", Fault::redirect, &configuration, OwnerDeviceFailure::unsupported},
        {"configuration", Fault::notFound, &configuration, OwnerDeviceFailure::unsupported},
        {"configuration", Fault::malformedJSON, &configuration, OwnerDeviceFailure::unsupported},
        {"configuration", Fault::dropped, &configuration, OwnerDeviceFailure::unreachable},
        {"token", Fault::invalidGrant, &token, OwnerDeviceFailure::rejected},
        {"token", Fault::otherError, &token, OwnerDeviceFailure::unreachable},
        {"token", Fault::notJSON, &token, OwnerDeviceFailure::unreachable},
        {"token", Fault::unauthorized, &token, OwnerDeviceFailure::unreachable},
        {"token", Fault::notFound, &token, OwnerDeviceFailure::unsupported},
        {"token", Fault::redirect, &token, OwnerDeviceFailure::unreachable},
        {"token", Fault::malformedJSON, &token, OwnerDeviceFailure::unreachable},
        {"token", Fault::emptyObject, &token, OwnerDeviceFailure::unreachable},
        {"status", Fault::unauthorized, &status, OwnerDeviceFailure::rejected},
        {"status", Fault::notFound, &status, OwnerDeviceFailure::unsupported},
        {"status", Fault::redirect, &status, OwnerDeviceFailure::unreachable},
        {"status", Fault::emptyObject, &status, OwnerDeviceFailure::unreachable},
        {"revoke", Fault::dropped, &revoke, OwnerDeviceFailure::unreachable},
        {"revoke", Fault::serverError, &revoke, OwnerDeviceFailure::unreachable},
        {"revoke", Fault::redirect, &revoke, OwnerDeviceFailure::unreachable},
        {"web-session", Fault::unauthorized, &webSession, OwnerDeviceFailure::rejected},
        {"web-session", Fault::notFound, &webSession, OwnerDeviceFailure::unsupported},
        {"web-session", Fault::emptyObject, &webSession, OwnerDeviceFailure::unsupported},
        {"web-session", Fault::unavailable, &webSession, OwnerDeviceFailure::unreachable},
    };
    for (const auto& c : cases) {
        computer.enqueue(c.endpoint, FakeComputer::fault(c.fault));
        EXPECT_EQ((*c.call)(), c.expected) << c.endpoint << " fault " << static_cast<int>(c.fault);
        // An answer still queued would mean that the request never got as far as the script, so
        // the failure seen above had another cause. It would also be left over for the next case
        // of the same endpoint.
        EXPECT_EQ(computer.pendingAnswers(c.endpoint), 0u) << c.endpoint << " refused the client's request";
    }
    // Unscripted, every call succeeds against the computer's own state.
    for (const Call* call : {&configuration, &token, &revoke}) EXPECT_EQ((*call)(), std::nullopt);
}

}  // namespace
}  // namespace velmora
