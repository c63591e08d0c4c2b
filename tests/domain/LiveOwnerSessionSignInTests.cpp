/*
 * Follows signIn from the web sheet to the keyring and checks where it may stop. The sheet returns
 * a code, then the computer is asked for its configuration, the token exchange and its status, and
 * only then is the authorization saved. The tests script the sheet through rig.authenticator and
 * the computer through rig.transport, then inspect the requests and rig.store. How far an attempt
 * got decides the clean-up: nothing to undo before tokens are issued, a revoke of the new refresh
 * token after that, and a revoke of the replaced one once the save has succeeded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/keyring/KeychainStatus.h"
#include "tests/domain/OwnerSessionRig.h"

using namespace velmora;
using namespace velmora::testing_doubles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The complete successful path, with the values that must travel from one step to the next: the
// code, the verifier, the access token and finally the stored authorization.
TEST(LiveOwnerSessionSignIn, SignsInThroughTheSheetAndTheComputerAndStoresTheAuthorization) {
    OwnerSessionRig rig;
    rig.authenticator->answer(ScriptedAuthenticator::grantFor(computerOrigin(), "code-1"));
    rig.transport->enqueue("configuration", configurationAnswer());
    rig.transport->enqueue("token", tokenAnswer("access-1", "refresh-1", 900));
    // The host is spelled with capitals on purpose. It must still match "computer.example.test",
    // as host names are compared without regard to case, and the resulting computer carries the
    // origin in its own spelling.
    rig.transport->enqueue("status", statusAnswer("Computer.Example.Test", "owner@example.test"));

    auto computer = rig.session.signIn();
    ASSERT_TRUE(computer.has_value()) << computer.error();
    EXPECT_EQ(*computer, Computer(computerOrigin(), "owner@example.test", Computer::Status::running));

    // The sheet: the control origin's sign-in page, stopping at its callback.
    const auto calls = rig.authenticator->calls();
    // Stops the test before calls[0] is read from an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url.scheme(), "https");
    EXPECT_EQ(calls[0].url.host(), "control.example.test");
    EXPECT_EQ(calls[0].url.path(), "/ios/sign-in");
    EXPECT_EQ(ScriptedAuthenticator::queryValue(calls[0].url, "device_name"), "Owner's Laptop");
    EXPECT_EQ(calls[0].callbackHost, "control.example.test");
    EXPECT_EQ(calls[0].callbackPath, "/ios/callback");

    // The computer: configuration, the code exchange with the attempt's
    // verifier, then the status with the new token.
    ASSERT_THAT(rig.transport->sequence(), ElementsAre("configuration", "token", "status"));
    const auto exchange = rig.transport->requests()[1];
    EXPECT_EQ(exchange.url.host(), "computer.example.test");
    EXPECT_EQ(EndpointTransport::field(exchange, "code"), "code-1");
    // The sheet's URL carried only the challenge, the verifier's S256 hash. Recomputing it ties
    // both requests to one attempt: a verifier made anew for the exchange would not match, and a
    // computer checking it would refuse the code.
    const auto verifier = EndpointTransport::field(exchange, "code_verifier");
    ASSERT_TRUE(verifier.has_value());
    EXPECT_EQ(s256Challenge(*verifier), ScriptedAuthenticator::queryValue(calls[0].url, "code_challenge"));
    EXPECT_EQ(EndpointTransport::bearer(rig.transport->requests()[2]), "access-1");

    auto stored = rig.store->stored();
    ASSERT_TRUE(stored.has_value());
    // The origin is stored with its port, 8443, because later requests are built from it. The
    // expiry is the moment of sign-in plus the 900 seconds of the token answer.
    EXPECT_EQ(*stored, StoredAuthorization::make("https://computer.example.test:8443", "owner@example.test",
                                                 "device-7", "access-1", "refresh-1", rig.clock.now().adding(900)));
}

// Whatever goes wrong in the sheet or its callback ends the attempt before the computer gets any
// request and before the keyring is written.
TEST(LiveOwnerSessionSignIn, EndingsBeforeTheComputerIsAskedSendNothing) {
    struct Case {
        const char* name;
        ScriptedAuthenticator::Answer answer;
        SignInFailure failure;
    };
    // Wraps a failure in the function form the authenticator expects; the URL it is called with
    // plays no part.
    auto sheet = [](WebAuthenticationFailure failure) -> ScriptedAuthenticator::Answer {
        return [failure](const Url&) -> std::expected<Url, WebAuthenticationFailure> {
            return std::unexpected(failure);
        };
    };
    // Encoded because it becomes a query value, and an origin contains characters such as ":" and
    // "/".
    const std::string control = percentEncode(controlOrigin().text());
    // The iss value says who issued the callback. The control origin may report computer_pending,
    // but a code has to come from a computer, so a code with the control origin as issuer fails.
    const std::vector<Case> cases = {
        {"sheet cancelled", sheet(WebAuthenticationFailure::cancelled), SignInFailure::cancelled},
        {"sheet unavailable", sheet(WebAuthenticationFailure::unavailable), SignInFailure::unavailable},
        {"sheet failed", sheet(WebAuthenticationFailure::failed), SignInFailure::failed},
        {"computer pending", ScriptedAuthenticator::callbackWith("error=computer_pending&iss=" + control),
         SignInFailure::computerPending},
        {"code from the control origin itself", ScriptedAuthenticator::callbackWith("code=c&iss=" + control),
         SignInFailure::failed},
        {"wrong state",
         [](const Url&) -> std::expected<Url, WebAuthenticationFailure> {
             // Here the issuer is the right computer and a code is present, so the state, which is
             // not the one this attempt sent, is the only reason left to refuse.
             return *Url::parse("https://control.example.test/ios/callback?state=other&code=c&iss=" +
                                percentEncode(computerOrigin().text()));
         },
         SignInFailure::failed},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        rig.authenticator->answer(c.answer);
        EXPECT_EQ(rig.session.signIn(), std::unexpected(c.failure)) << c.name;
        EXPECT_THAT(rig.transport->requests(), IsEmpty()) << c.name;
        EXPECT_EQ(rig.store->saves(), 0) << c.name;
    }
}

// Once the computer has issued tokens, every failure revokes the new refresh
// token; before that there is nothing to revoke.
TEST(LiveOwnerSessionSignIn, FailuresAtTheComputer) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, TransportAnswer>> answers;
        SignInFailure failure;
        // True from the first case in which the token answer succeeded, whatever step fails
        // afterwards.
        bool revoked;
        std::optional<std::int32_t> saveStatus = std::nullopt;  // the keyring refuses the save with it
    };
    const auto tokens = std::pair<std::string, TransportAnswer>{"token", tokenAnswer("access-1", "refresh-1")};
    const auto configured = std::pair<std::string, TransportAnswer>{"configuration", configurationAnswer()};
    // The failure depends on the step as well as the answer. A 404 from configuration or status
    // means an unsupported computer, no connection at any step means unreachable, and a refused
    // code or a 401 on the brand-new token is a plain failure. Configuration and status must both
    // name the computer that issued the code. A refused save is told apart by keyring status:
    // interactionNotAllowed gives keyringLocked, notAvailable gives keyringUnavailable, anything
    // else here failed.
    const std::vector<Case> cases = {
        {"no device API", {{"configuration", emptyAnswer(404)}}, SignInFailure::unsupportedComputer, false},
        {"configuration offline", {{"configuration", noConnection()}}, SignInFailure::computerUnreachable, false},
        {"configuration for another computer",
         {{"configuration", configurationAnswer(*WebOrigin::parse("https://elsewhere.example.test"))}},
         SignInFailure::unsupportedComputer,
         false},
        {"code refused", {configured, {"token", invalidGrant()}}, SignInFailure::failed, false},
        {"exchange offline", {configured, {"token", noConnection()}}, SignInFailure::computerUnreachable, false},
        {"status refused", {configured, tokens, {"status", emptyAnswer(401)}}, SignInFailure::failed, true},
        {"status missing", {configured, tokens, {"status", emptyAnswer(404)}}, SignInFailure::unsupportedComputer, true},
        {"status offline", {configured, tokens, {"status", noConnection()}}, SignInFailure::computerUnreachable, true},
        {"status names another host",
         {configured, tokens, {"status", statusAnswer("elsewhere.example.test")}},
         SignInFailure::unsupportedComputer,
         true},
        {"keyring locked", {configured, tokens, {"status", statusAnswer()}}, SignInFailure::keyringLocked, true,
         KeychainStatus::interactionNotAllowed},
        {"no keyring answers", {configured, tokens, {"status", statusAnswer()}}, SignInFailure::keyringUnavailable,
         true, KeychainStatus::notAvailable},
        {"keyring fails otherwise", {configured, tokens, {"status", statusAnswer()}}, SignInFailure::failed, true,
         KeychainStatus::internalFailure},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        rig.authenticator->answer(ScriptedAuthenticator::grantFor());
        if (c.saveStatus) rig.store->failSaves(*c.saveStatus);
        for (const auto& [endpoint, answer] : c.answers) rig.transport->enqueue(endpoint, answer);
        // Answered with no connection so that a failing revoke is covered as well: the reported
        // failure must remain that of the step that failed first.
        if (c.revoked) rig.transport->enqueue("revoke", noConnection());  // its failure changes nothing

        EXPECT_EQ(rig.session.signIn(), std::unexpected(c.failure)) << c.name;
        EXPECT_FALSE(rig.store->item().has_value()) << c.name;
        const auto revokes = rig.transport->requests("revoke");
        ASSERT_EQ(revokes.size(), c.revoked ? 1u : 0u) << c.name;
        if (c.revoked) {
            EXPECT_EQ(EndpointTransport::field(revokes[0], "token"), "refresh-1") << c.name;
            // Coming last shows that no request follows the clean-up.
            EXPECT_EQ(rig.transport->sequence().back(), "revoke") << c.name << ": revoked before reporting";
        }
    }
}

// The save replaces the stored authorization; its grant is revoked once the
// new one is kept, and never when the keyring kept nothing.
TEST(LiveOwnerSessionSignIn, ReplacesAnAuthorizationStoredBeforeAndRevokesItOnceTheNewOneIsKept) {
    // Both runs start from the same stored authorization and differ only in whether the save
    // works, which decides which of the two refresh tokens is revoked.
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "the save failed");
        OwnerSessionRig rig;
        const auto old = rig.storeAuthorization(3600, "old-access", "old-refresh");
        // Set after the old authorization was stored, so the failure hits the new save alone.
        if (!saved) rig.store->failSaves(KeychainStatus::internalFailure);
        rig.authenticator->answer(ScriptedAuthenticator::grantFor());
        rig.transport->enqueue("configuration", configurationAnswer());
        rig.transport->enqueue("token", tokenAnswer("access-1", "refresh-1"));
        rig.transport->enqueue("status", statusAnswer());
        std::optional<std::string> storedAtRevoke;
        // A function instead of a fixed answer: it runs when the request arrives and so records
        // which refresh token was stored at that very moment, which an inspection after signIn
        // could not show.
        rig.transport->enqueue("revoke", [&](const HTTPRequest&) -> TransportAnswer {
            // The dereference holds in both runs, because the store contains either the new
            // authorization or the old one.
            storedAtRevoke = rig.store->stored()->refreshToken;
            return emptyAnswer(200);
        });
        // A spare answer: a wrong second revoke would be served and then appear in the revoked
        // list.
        rig.transport->enqueue("revoke", emptyAnswer(200));

        EXPECT_EQ(rig.session.signIn().has_value(), saved);
        std::vector<std::optional<std::string>> revoked;
        for (const auto& request : rig.transport->requests("revoke"))
            revoked.push_back(EndpointTransport::field(request, "token"));
        if (saved) {
            EXPECT_EQ(rig.store->stored()->refreshToken, "refresh-1");
            EXPECT_THAT(revoked, ElementsAre("old-refresh"));
            EXPECT_EQ(storedAtRevoke, "refresh-1") << "revoked before the new sign-in was kept";
            // The old grant is revoked at the computer that issued it, taken from the replaced
            // authorization.
            EXPECT_EQ(rig.transport->requests("revoke")[0].url.host(), old.computerOrigin().host());
        } else {
            // A failed save must leave the earlier sign-in usable, so it stays stored and its
            // refresh token is not revoked.
            EXPECT_EQ(rig.store->stored(), old);
            EXPECT_THAT(revoked, ElementsAre("refresh-1")) << "only the unkept sign-in is revoked";
        }
    }
}

}  // namespace
