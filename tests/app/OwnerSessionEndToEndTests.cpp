// The owner session against the fake computer and control origin, through the
// live transport and the test environment's real keyring.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/waiting/ComputerWaitingClients.h"
#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/FakeOwnerServers.h"
#include "tests/support/FormSubmittingAuthenticator.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/TestTransport.h"
#include "tests/support/FakeApprovals.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/TestKeyring.h"

using namespace velmora;
using ::testing::ElementsAre;

namespace {

struct Servers : FakeOwnerServers {
    FakeApprovals approvals{computer};

    // What a new process would build: its own store over the system keyring.
    std::shared_ptr<LiveOwnerSession> newSession() {
        return std::make_shared<LiveOwnerSession>(
            configuration(), OwnerKeyring::store(), std::make_shared<FormSubmittingAuthenticator>(transport), transport,
            [] { return std::optional<std::string>("Test Laptop"); }, &Date::now);
    }
};

TEST(OwnerSessionEndToEnd, SignInRestoreRefreshTicketWaitingClientsAndSignOut) {
    Servers servers;
    const WebOrigin computerOrigin = servers.origin();

    // Sign in.
    auto signedIn = servers.newSession()->signIn();
    ASSERT_TRUE(signedIn.has_value()) << signedIn.error();
    EXPECT_EQ(*signedIn, Computer(computerOrigin, "owner@example.test", Computer::Status::running));
    ASSERT_EQ(servers.control.signIns().size(), 1u);
    EXPECT_EQ(servers.control.signIns()[0].outcome, "approve");
    auto stored = OwnerKeyring::stored();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->origin, servers.computer.origin());
    EXPECT_TRUE(servers.computer.acceptsRefreshToken(stored->refreshToken));

    // A new process restores from the keyring alone.
    auto session = servers.newSession();
    EXPECT_EQ(session->storedComputer(), Computer(computerOrigin, "owner@example.test", Computer::Status::checking));
    EXPECT_EQ(session->restore(), OwnerSessionState::signedIn(signedIn.value()));

    // A refused token is replaced: the computer rotates both tokens and the
    // keyring holds the new pair.
    const DeviceAccess first = session->deviceAccess(std::nullopt);
    ASSERT_EQ(first, DeviceAccess::available(computerOrigin, stored->accessToken));
    const DeviceAccess replaced = session->deviceAccess(first.accessToken());
    ASSERT_EQ(replaced.kind(), DeviceAccess::Case::available);
    EXPECT_NE(replaced.accessToken(), first.accessToken());
    const auto rotated = OwnerKeyring::stored();
    ASSERT_TRUE(rotated.has_value());
    EXPECT_EQ(rotated->accessToken, replaced.accessToken());
    EXPECT_NE(rotated->refreshToken, stored->refreshToken);
    EXPECT_FALSE(servers.computer.acceptsRefreshToken(stored->refreshToken));
    EXPECT_TRUE(servers.computer.acceptsRefreshToken(rotated->refreshToken));
    EXPECT_EQ(session->deviceAccess(first.accessToken()), replaced) << "an old token forces no second refresh";

    // A web-session ticket whose challenge the computer was sent.
    auto ticket = session->openWebSession(WebSessionExchange::destination("/things/a?b=1"));
    ASSERT_TRUE(ticket.has_value()) << ticket.error();
    EXPECT_EQ(ticket->redeemURL.text(), servers.computer.url("/_system/device/web-session"));
    EXPECT_EQ(ticket->cookieName, "__Host-velmora_device_exchange");
    const auto webSessions = servers.computer.webSessions();
    ASSERT_EQ(webSessions.size(), 1u);
    EXPECT_EQ(webSessions[0].contextChallenge, s256Challenge(ticket->verifier));
    EXPECT_EQ(webSessions[0].destination, "/things/a?b=1");

    // Waiting clients, once through a refused token.
    servers.approvals.setWaiting({{"Editor", 300}, {"", 60}, {"Phone", 90.5}});
    servers.computer.enqueue(FakeApprovals::approvalsEndpoint, FakeAnswer::error(401, "invalid_token"));
    ComputerWaitingClients provider(session, servers.configuration().controlOrigin, servers.transport, &Date::now);
    const WaitingClients waiting = provider.waitingClients(computerOrigin);
    ASSERT_EQ(waiting.clients.size(), 2u);
    EXPECT_EQ(waiting.clients[0].id, 0);
    EXPECT_EQ(waiting.clients[0].label, "Editor");
    EXPECT_EQ(waiting.clients[1].id, 2);
    EXPECT_EQ(waiting.clients[1].label, "Phone");
    ASSERT_TRUE(waiting.review.has_value());
    EXPECT_EQ(waiting.review->text(), servers.computer.url("/_system/agents"));
    EXPECT_EQ(servers.computer.requestCount(FakeApprovals::approvalsEndpoint), 2u);

    // Sign-out revokes at the computer and empties the keyring.
    const auto last = OwnerKeyring::stored();
    ASSERT_TRUE(last.has_value());
    ASSERT_TRUE(session->signOut(KeyringUnlock::ask, {}));
    EXPECT_FALSE(servers.computer.acceptsRefreshToken(last->refreshToken));
    EXPECT_FALSE(servers.computer.acceptsAccessToken(last->accessToken));
    EXPECT_EQ(OwnerKeyring::store()->load(), DeviceSecretLoadResult::missing());
    EXPECT_EQ(servers.newSession()->restore(), OwnerSessionState::signedOut());
}

// A locked keyring is never unlocked behind the person's back: restore finds
// nobody signed in and leaves the item, and a sign-in whose authorization
// cannot be stored says that the keyring is locked.
TEST(OwnerSessionEndToEnd, ALockedKeyringKeepsWhatIsStoredAndStopsSignInWithItsOwnReason) {
    Servers servers;
    ASSERT_TRUE(servers.newSession()->signIn().has_value());
    const auto stored = OwnerKeyring::stored();
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());

    EXPECT_EQ(servers.newSession()->restore(), OwnerSessionState::signedOut());
    EXPECT_EQ(servers.newSession()->signIn(), std::unexpected(SignInFailure::keyringLocked));
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), true);

    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    EXPECT_EQ(OwnerKeyring::stored(), stored);
    EXPECT_TRUE(servers.computer.acceptsRefreshToken(stored->refreshToken));
}

}  // namespace
