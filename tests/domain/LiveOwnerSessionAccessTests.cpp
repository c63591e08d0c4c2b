/*
 * Drives an owner session through device access and web session tickets with a fake keyring, a
 * scripted transport and a settable clock. The session reads the stored authorization, refreshes
 * it when it is about to expire or has been refused, and saves the new pair before using it.
 * Opening a web session then asks for a ticket and, if that is not offered, checks the device's
 * status. Answers are queued per endpoint before the call; afterwards the tests compare the
 * result, the order of requests and what the keyring still holds. An authorization survives
 * connection trouble but not a refusal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <thread>

#include "VelmoraDomain/base/Crypto.h"
#include "tests/domain/OwnerSessionRig.h"

using namespace velmora;
using namespace velmora::testing_doubles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// Expected results differ only in the token, because the rig has a single computer.
DeviceAccess available(const std::string& token) { return DeviceAccess::available(computerOrigin(), token); }

// Asking for device access never removes an item here, not even an unreadable one that is reported
// as signed out. Opening a web session treats the same items differently, as KeyringOutcomes at
// the end shows.
TEST(LiveOwnerSessionDeviceAccess, KeyringOutcomesDeleteNothing) {
    struct Case {
        const char* name;
        std::optional<DeviceSecretLoadResult> forced;
        std::optional<std::string> item;
        DeviceAccess access;
    };
    std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, DeviceAccess::signedOut()},
        {"locked", DeviceSecretLoadResult::locked(), std::nullopt, DeviceAccess::unreachable()},
        {"failed read", DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(-1)), std::nullopt,
         DeviceAccess::unreachable()},
    };
    for (const auto& [name, data] : unreadableItems())
        cases.push_back({name.c_str(), std::nullopt, data, DeviceAccess::signedOut()});
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        if (c.item) rig.store->put(*c.item);
        if (c.forced) rig.store->forceLoad(*c.forced);
        EXPECT_EQ(rig.session.deviceAccess(std::nullopt), c.access) << c.name;
        EXPECT_EQ(rig.store->removals(), 0) << c.name;
        EXPECT_EQ(rig.store->item(), c.item) << c.name;
        // Without a usable authorization there is nothing to send, so the keyring alone decides
        // these results.
        EXPECT_THAT(rig.transport->requests(), IsEmpty()) << c.name;
    }
}

// A token with 60 seconds left counts as expiring and one with 120 does not. The token to replace
// forces a refresh only if it is the one still stored: access-1 is refreshed even a day before
// expiry. With access-0 somebody has already refreshed, and the stored token is handed out as it
// is.
TEST(LiveOwnerSessionDeviceAccess, RefreshesOnlyAnExpiringOrRefusedToken) {
    struct Case {
        const char* name;
        double secondsLeft;
        std::optional<std::string> replacing;
        bool refreshes;
    };
    const std::vector<Case> cases = {
        {"fresh", 120, std::nullopt, false},
        {"replacing a token no longer stored", 120, "access-0", false},
        {"expiring", 60, std::nullopt, true},
        {"expiring, replacing another token", 30, "access-0", true},
        {"replacing the stored token, far from expiry", 86400, "access-1", true},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        rig.storeAuthorization(c.secondsLeft);
        if (c.refreshes) rig.transport->enqueue("token", tokenAnswer("access-2", "refresh-2", 600));

        EXPECT_EQ(rig.session.deviceAccess(c.replacing), available(c.refreshes ? "access-2" : "access-1")) << c.name;
        if (c.refreshes) {
            ASSERT_THAT(rig.transport->sequence(), ElementsAre("token")) << c.name;
            // Compares the whole stored authorization, so the new refresh token and the expiry 600
            // seconds ahead must have been saved along with the access token.
            EXPECT_EQ(rig.store->stored(), rig.authorization(600, "access-2", "refresh-2")) << c.name;
        } else {
            EXPECT_THAT(rig.transport->requests(), IsEmpty()) << c.name;
        }
    }
}

// A refused grant or a missing token endpoint ends the authorization and deletes it. No connection
// and a server error say nothing about the refresh token, so the item stays for a later attempt.
TEST(LiveOwnerSessionDeviceAccess, FailedRefreshes) {
    struct Case {
        const char* name;
        TransportAnswer answer;
        DeviceAccess access;
        bool kept;
        bool failSave = false;
    };
    const std::vector<Case> cases = {
        {"refused", invalidGrant(), DeviceAccess::signedOut(), false},
        {"no token endpoint", emptyAnswer(404), DeviceAccess::signedOut(), false},
        {"offline", noConnection(), DeviceAccess::unreachable(), true},
        {"server error", emptyAnswer(500), DeviceAccess::unreachable(), true},
        {"new tokens not saved", tokenAnswer("access-2", "refresh-2"), DeviceAccess::keyringFailed(), true, true},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        // Nothing is left of the token's lifetime, which forces the refresh without naming a token
        // to replace.
        auto stored = rig.storeAuthorization(0);
        if (c.failSave) {
            rig.store->failSaves();
            // The session is expected to give back the new pair after the failed save, and that
            // request needs an answer too.
            rig.transport->enqueue("revoke", emptyAnswer(200));
        }
        rig.transport->enqueue("token", c.answer);
        EXPECT_EQ(rig.session.deviceAccess(std::nullopt), c.access) << c.name;
        if (c.failSave) {
            // The pair the keyring could not keep is not left live.
            ASSERT_THAT(rig.transport->sequence(), ElementsAre("token", "revoke")) << c.name;
            EXPECT_EQ(EndpointTransport::field(rig.transport->requests("revoke").at(0), "token"), "refresh-2");
        }
        if (c.kept) {
            // After the failed save this is still the old authorization, unchanged.
            EXPECT_EQ(rig.store->stored(), stored) << c.name;
        } else {
            EXPECT_FALSE(rig.store->item().has_value()) << c.name;
        }
    }
}

// Callers that all hold the same stale token and ask at once: the first one
// through the gate refreshes; the others read the new token from the keyring.
// The fake computer spends a refresh token when it is used, as the real one
// does, so a second refresh would sign the device out.
TEST(LiveOwnerSessionDeviceAccess, ConcurrentCallersShareOneRefresh) {
    constexpr int callers = 8;
    OwnerSessionRig rig;
    // The token has already expired and is also the one that all callers ask to replace, so each
    // of them has reason to refresh.
    rig.storeAuthorization(-5);

    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    std::set<std::string> spent;
    // A default handler answers however many token requests arrive, so a second refresh would be
    // counted and refused instead of running out of queued answers.
    rig.transport->setDefault("token", [&](const HTTPRequest& request) {
        {
            // Give the others the chance to queue up behind this refresh.
            std::unique_lock lock(mutex);
            // Waiting releases the mutex, which lets the other callers count themselves in. The
            // two-second limit keeps the test from hanging if one of them never starts.
            changed.wait_for(lock, std::chrono::seconds(2), [&] { return arrived == callers; });
        }
        const auto token = EndpointTransport::field(request, "refresh_token").value_or("");
        std::lock_guard lock(mutex);
        // A token seen before is not inserted again, so a repeated refresh gets the refusal that
        // would delete the authorization.
        if (!spent.insert(token).second) return invalidGrant();
        return tokenAnswer("access-2", "refresh-2");
    });

    // The vector has its full size from the start, so each thread writes its own element without a
    // lock. The initial value differs from the expected one and would expose a caller that got no
    // result.
    std::vector<DeviceAccess> results(callers, DeviceAccess::unreachable());
    std::vector<std::thread> threads;
    for (int index = 0; index < callers; ++index)
        threads.emplace_back([&, index] {
            {
                std::lock_guard lock(mutex);
                ++arrived;
            }
            changed.notify_all();
            // Called after the lock has been released: the token handler takes the same mutex and
            // would otherwise block for good.
            results[static_cast<std::size_t>(index)] = rig.session.deviceAccess("access-1");
        });
    // Joining comes before the checks and before the locals that the threads and the handler hold
    // by reference go away.
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(rig.transport->requests("token").size(), 1u);
    for (const auto& result : results) EXPECT_EQ(result, available("access-2"));
    EXPECT_EQ(rig.store->stored()->refreshToken, "refresh-2");
}

TEST(LiveOwnerSessionWebSession, MakesATicketForTheDestination) {
    OwnerSessionRig rig;
    rig.storeAuthorization();
    // The clock moves five seconds while the request is under way, which separates the time of
    // asking from the time of the answer.
    rig.transport->enqueue("web-session", [&](const HTTPRequest&) {
        rig.clock.set(rig.clock.now().secondsSince1970 + 5);  // the answer takes a while
        return webSessionAnswer(120);
    });
    const double asked = rig.clock.now().secondsSince1970;

    auto ticket = rig.session.openWebSession("/things/a?b=c");
    ASSERT_TRUE(ticket.has_value()) << ticket.error();
    EXPECT_EQ(ticket->redeemURL.text(), "https://computer.example.test:8443/_system/device/web-session");
    EXPECT_EQ(ticket->cookieName, "__Host-velmora_device_exchange");
    // 32 bytes in unpadded base64url take 43 characters: 256 bits at six per character, rounded
    // up.
    EXPECT_THAT(ticket->verifier, MatchesRegex("[A-Za-z0-9_-]{43}"));
    // Counting from the moment of asking would give asked + 120, five seconds too early.
    EXPECT_EQ(ticket->expiresAt, Date{asked + 5 + 120}) << "counted from the answer";

    const auto request = rig.transport->requests("web-session").at(0);
    EXPECT_EQ(EndpointTransport::bearer(request), "access-1");
    // Only the hash of the verifier goes out with the request. The verifier itself stays in the
    // ticket and can later prove who asked.
    EXPECT_EQ(EndpointTransport::field(request, "context_challenge"), s256Challenge(ticket->verifier));
    EXPECT_EQ(EndpointTransport::field(request, "destination"), "/things/a?b=c");

    rig.transport->enqueue("web-session", webSessionAnswer());
    EXPECT_NE(rig.session.openWebSession("/")->verifier, ticket->verifier) << "a fresh verifier every time";
}

// Answers are taken per endpoint in the order queued, so the first ask gets the 401 and the second
// the ticket. The refresh in between has a queue of its own.
TEST(LiveOwnerSessionWebSession, RefusedTokenIsRefreshedOnceAndTheSameChallengeAskedAgain) {
    OwnerSessionRig rig;
    rig.storeAuthorization();
    rig.transport->enqueue("web-session", emptyAnswer(401));
    rig.transport->enqueue("token", tokenAnswer("access-2", "refresh-2"));
    rig.transport->enqueue("web-session", webSessionAnswer());

    auto ticket = rig.session.openWebSession("/");
    ASSERT_TRUE(ticket.has_value()) << ticket.error();
    ASSERT_THAT(rig.transport->sequence(), ElementsAre("web-session", "token", "web-session"));
    const auto asks = rig.transport->requests("web-session");
    EXPECT_EQ(EndpointTransport::bearer(asks[1]), "access-2");
    // The verifier is chosen once, before the first ask. A new one for the second ask would be
    // harmless only if the ticket carried it as well, which the last check ties down.
    EXPECT_EQ(EndpointTransport::field(asks[0], "context_challenge"),
              EndpointTransport::field(asks[1], "context_challenge"));
    EXPECT_EQ(EndpointTransport::field(asks[1], "context_challenge"), s256Challenge(ticket->verifier));
}

// Each row scripts the answers and expects the failure, the exact order of requests and whether
// the authorization is still stored. A refresh for an expiring token does not use up the one that
// follows a refusal: the last row starts with 30 seconds left, gets access-2, is refused, gets
// access-3 and only then learns that tickets are not offered.
TEST(LiveOwnerSessionWebSession, Failures) {
    struct Case {
        const char* name;
        double secondsLeft;
        std::vector<std::pair<std::string, TransportAnswer>> answers;
        WebSessionFailure failure;
        std::vector<std::string> sequence;
        bool kept;
        bool failSave = false;
    };
    // Shared by the rows in which the first refresh succeeds.
    const auto refreshed = std::pair<std::string, TransportAnswer>{"token", tokenAnswer("access-2", "refresh-2")};
    using F = WebSessionFailure;
    // One 401 leads to a refresh, a second one to signing out. A 404, or a ticket for another
    // redeem address, may mean a forgotten device or a computer without this feature, so status
    // decides: an answer means unsupported and keeps the authorization, 401 or 404 deletes it, and
    // no connection keeps it as unreachable. A missing token endpoint is settled the same way
    // here, while deviceAccess signs out at once. After a failed save the new pair is revoked and
    // no further ticket is asked for.
    const std::vector<Case> cases = {
        {"offline", 3600, {{"web-session", noConnection()}}, F::unreachable, {"web-session"}, true},
        {"unexpected status", 3600, {{"web-session", emptyAnswer(502)}}, F::unreachable, {"web-session"}, true},
        {"refused twice",
         3600,
         {{"web-session", emptyAnswer(401)}, refreshed, {"web-session", emptyAnswer(401)}},
         F::signedOut,
         {"web-session", "token", "web-session"},
         false},
        {"refused, refresh refused",
         3600,
         {{"web-session", emptyAnswer(401)}, {"token", invalidGrant()}},
         F::signedOut,
         {"web-session", "token"},
         false},
        {"refused, refresh offline",
         3600,
         {{"web-session", emptyAnswer(401)}, {"token", noConnection()}},
         F::unreachable,
         {"web-session", "token"},
         true},
        {"not offered, status answers",
         3600,
         {{"web-session", emptyAnswer(404)}, {"status", statusAnswer()}},
         F::unsupported,
         {"web-session", "status"},
         true},
        {"not offered, status refused",
         3600,
         {{"web-session", emptyAnswer(404)}, {"status", emptyAnswer(401)}},
         F::signedOut,
         {"web-session", "status"},
         false},
        {"not offered, status missing",
         3600,
         {{"web-session", emptyAnswer(404)}, {"status", emptyAnswer(404)}},
         F::signedOut,
         {"web-session", "status"},
         false},
        {"not offered, status offline",
         3600,
         {{"web-session", emptyAnswer(404)}, {"status", noConnection()}},
         F::unreachable,
         {"web-session", "status"},
         true},
        {"answer for another redeem address",
         3600,
         {{"web-session", webSessionAnswer(60, *WebOrigin::parse("https://elsewhere.example.test"))},
          {"status", statusAnswer()}},
         F::unsupported,
         {"web-session", "status"},
         true},
        {"expiring, refresh refused", 30, {{"token", invalidGrant()}}, F::signedOut, {"token"}, false},
        {"expiring, refreshed but not saved",
         30,
         {refreshed, {"revoke", emptyAnswer(200)}},
         F::keyringFailed,
         {"token", "revoke"},
         true,
         true},
        {"refused, refreshed but not saved",
         3600,
         {{"web-session", emptyAnswer(401)}, refreshed, {"revoke", emptyAnswer(200)}},
         F::keyringFailed,
         {"web-session", "token", "revoke"},
         true,
         true},
        {"expiring, no token endpoint, status answers",
         30,
         {{"token", emptyAnswer(404)}, {"status", statusAnswer()}},
         F::unsupported,
         {"token", "status"},
         true},
        {"expiring, refreshed, refused, refreshed, not offered, status answers",
         30,
         {refreshed,
          {"web-session", emptyAnswer(401)},
          {"token", tokenAnswer("access-3", "refresh-3")},
          {"web-session", emptyAnswer(404)},
          {"status", statusAnswer()}},
         F::unsupported,
         {"token", "web-session", "token", "web-session", "status"},
         true},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        rig.storeAuthorization(c.secondsLeft);
        if (c.failSave) rig.store->failSaves();
        for (const auto& [endpoint, answer] : c.answers) rig.transport->enqueue(endpoint, answer);
        EXPECT_EQ(rig.session.openWebSession("/"), std::unexpected(c.failure)) << c.name;
        // Comparing the full sequence also catches an extra request, such as a third ask after two
        // refusals.
        EXPECT_EQ(rig.transport->sequence(), c.sequence) << c.name;
        EXPECT_EQ(rig.store->item().has_value(), c.kept) << c.name;
    }
}

// The stored token is replaced before the 404 arrives. A status check with the old token could be
// refused, and that would delete a valid authorization.
TEST(LiveOwnerSessionWebSession, StatusCheckUsesTheRefreshedToken) {
    OwnerSessionRig rig;
    rig.storeAuthorization(30);
    rig.transport->enqueue("token", tokenAnswer("access-2", "refresh-2"));
    rig.transport->enqueue("web-session", emptyAnswer(404));
    rig.transport->enqueue("status", statusAnswer());
    EXPECT_EQ(rig.session.openWebSession("/"), std::unexpected(WebSessionFailure::unsupported));
    EXPECT_EQ(EndpointTransport::bearer(rig.transport->requests("status").at(0)), "access-2");
}

// The keyring states are those of the device access test, but here an unreadable item is removed
// once. A locked keyring or a failed read removes nothing, since the item behind it may still be
// good.
TEST(LiveOwnerSessionWebSession, KeyringOutcomes) {
    struct Case {
        const char* name;
        std::optional<DeviceSecretLoadResult> forced;
        std::optional<std::string> item;
        WebSessionFailure failure;
        bool deleted;
    };
    std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, WebSessionFailure::signedOut, false},
        {"locked", DeviceSecretLoadResult::locked(), std::nullopt, WebSessionFailure::unreachable, false},
        {"failed read", DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(-1)), std::nullopt,
         WebSessionFailure::unreachable, false},
    };
    for (const auto& [name, data] : unreadableItems())
        cases.push_back({name.c_str(), std::nullopt, data, WebSessionFailure::signedOut, true});
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        if (c.item) rig.store->put(*c.item);
        if (c.forced) rig.store->forceLoad(*c.forced);
        EXPECT_EQ(rig.session.openWebSession("/"), std::unexpected(c.failure)) << c.name;
        EXPECT_EQ(rig.store->removals(), c.deleted ? 1 : 0) << c.name;
        // The failure is settled before the network is used, so not even a status check goes out.
        EXPECT_THAT(rig.transport->requests(), IsEmpty()) << c.name;
    }
}

}  // namespace
