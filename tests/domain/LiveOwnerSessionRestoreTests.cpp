/*
 * Pins down what restoring, naming and ending a stored sign-in do on three sides at once: the
 * value returned, the requests sent and the item left in the keyring. A case builds a fresh
 * OwnerSessionRig, sets up rig.store, queues answers on rig.transport under endpoint names, makes
 * one call on rig.session and compares the three. Stored items and answers have to be in place
 * before that call, since the calls it makes consume them. The rig defaults "device-7", "access-1"
 * and "refresh-1" are what the expectations refer to. The last test leaves the rig's session aside
 * and drives UnauthorizedOwnerSession over its own store.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/session/UnauthorizedOwnerSession.h"
#include "tests/domain/OwnerSessionRig.h"

using namespace velmora;
using namespace velmora::testing_doubles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Status = Computer::Status;

// Builds the expected state from the stored origin and e-mail, so a comparison with it also proves
// that a restored computer keeps its stored identity whatever the status answer says.
OwnerSessionState signedIn(Status status) {
    return OwnerSessionState::signedIn(Computer(computerOrigin(), "owner@example.test", status));
}

// Without a usable item the result is signedOut and nothing is sent. Only an item that was read
// and made no sense is deleted; behind a locked or failing keyring there may still be a good one,
// so that is left.
TEST(LiveOwnerSessionRestore, KeyringWithoutAUsableItem) {
    struct Case {
        const char* name;
        // Replaces the outcome of the load; without it the store answers from what was put into
        // it.
        std::optional<DeviceSecretLoadResult> forced;
        std::optional<std::string> item;
        bool deleted;
    };
    std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"locked", DeviceSecretLoadResult::locked(), std::nullopt, false},
        {"failed read", DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(-1)), std::nullopt, false},
    };
    for (const auto& [name, data] : unreadableItems()) cases.push_back({name.c_str(), std::nullopt, data, true});

    for (const auto& c : cases) {
        OwnerSessionRig rig;
        if (c.item) rig.store->put(*c.item);
        if (c.forced) rig.store->forceLoad(*c.forced);
        EXPECT_EQ(rig.session.restore(), OwnerSessionState::signedOut()) << c.name;
        // Counts delete attempts rather than looking for the item, because in the first three
        // cases there was no item to begin with.
        EXPECT_EQ(rig.store->removals(), c.deleted ? 1 : 0) << c.name;
        EXPECT_THAT(rig.transport->requests(), IsEmpty()) << c.name;
    }
}

// 61 seconds is the first whole second past the refresh limit: the stored access token goes
// straight to the status request, and no token request comes before it.
TEST(LiveOwnerSessionRestore, FreshTokenAsksTheStatusOnly) {
    OwnerSessionRig rig;
    auto stored = rig.storeAuthorization(61);
    // The answer deliberately names another computer and another e-mail. The expected state still
    // carries the stored ones, so restore takes just the running status from it.
    rig.transport->enqueue("status", statusAnswer("another-name", "someone@else"));

    EXPECT_EQ(rig.session.restore(), signedIn(Status::running));
    ASSERT_THAT(rig.transport->sequence(), ElementsAre("status"));
    EXPECT_EQ(EndpointTransport::bearer(rig.transport->requests()[0]), "access-1");
    EXPECT_EQ(rig.store->stored(), stored);
}

// The other side of the limit: with exactly 60 seconds left the token already counts as expiring,
// while 61 seconds above does not.
TEST(LiveOwnerSessionRestore, TokenExpiringWithinAMinuteIsRefreshedAndWrittenBackFirst) {
    OwnerSessionRig rig;
    rig.storeAuthorization(60);
    rig.transport->enqueue("token", tokenAnswer("access-2", "refresh-2", 900));
    rig.transport->enqueue("status", statusAnswer());

    EXPECT_EQ(rig.session.restore(), signedIn(Status::running));
    ASSERT_THAT(rig.transport->sequence(), ElementsAre("token", "status"));
    const auto refresh = rig.transport->requests()[0];
    EXPECT_EQ(EndpointTransport::field(refresh, "grant_type"), "refresh_token");
    EXPECT_EQ(EndpointTransport::field(refresh, "refresh_token"), "refresh-1");
    // The status request has to carry the new token; sending "access-1" here would mean the
    // refresh result was stored but not used.
    EXPECT_EQ(EndpointTransport::bearer(rig.transport->requests()[1]), "access-2");

    // 900 is the lifetime given in the token answer. The 60 seconds the old token had left are not
    // added to it. Both tokens are replaced, so the next refresh must send "refresh-2".
    auto expected = rig.authorization(900, "access-2", "refresh-2");
    EXPECT_EQ(rig.store->stored(), expected) << "device id, origin and e-mail stay; the expiry counts from now";
}

// Every road through refresh and status, with what it leaves in the keyring.
TEST(LiveOwnerSessionRestore, RefusalsAndOutages) {
    struct Case {
        const char* name;
        // Counted from the rig's clock: 3600 skips the early refresh, 10 forces it, and -10 shows
        // that an already expired token takes the same path.
        double secondsLeft;
        // Queued per endpoint name; the order in which the endpoints are really called is checked
        // separately through sequence.
        std::vector<std::pair<std::string, TransportAnswer>> answers;
        OwnerSessionState state;
        std::vector<std::string> sequence;
        std::optional<std::string> accessKept;  // none: item deleted
        bool failSave = false;
    };
    // In this table a refusal and a deleted item go together. An outage instead reports the
    // computer as unreachable and keeps the item, so a later restore can try again.
    const auto refused = OwnerSessionState::phoneRefused();
    // A status 401 earns one refresh and one more status request; a second 401 is final. A refresh
    // made beforehand because of expiry does not use up that chance, hence token, status, token,
    // status in the case ending with "access-3". A 404 counts as a refusal at either endpoint,
    // whereas 503 or no connection is an outage. Once a refresh has succeeded, the item holds the
    // new pair even if the following status request fails, as in "refreshed, then offline", which
    // keeps "access-2".
    const std::vector<Case> cases = {
        {"offline", 3600, {{"status", noConnection()}}, signedIn(Status::unreachable), {"status"}, "access-1"},
        {"status 503", 3600, {{"status", emptyAnswer(503)}}, signedIn(Status::unreachable), {"status"}, "access-1"},
        {"status 404", 3600, {{"status", emptyAnswer(404)}}, refused, {"status"}, std::nullopt},
        {"status refused, refresh refused",
         3600,
         {{"status", emptyAnswer(401)}, {"token", invalidGrant()}},
         refused,
         {"status", "token"},
         std::nullopt},
        {"status refused, refresh offline",
         3600,
         {{"status", emptyAnswer(401)}, {"token", noConnection()}},
         signedIn(Status::unreachable),
         {"status", "token"},
         "access-1"},
        {"status refused, refreshed, status answers",
         3600,
         {{"status", emptyAnswer(401)}, {"token", tokenAnswer("access-2", "refresh-2")}, {"status", statusAnswer()}},
         signedIn(Status::running),
         {"status", "token", "status"},
         "access-2"},
        {"status refused twice",
         3600,
         {{"status", emptyAnswer(401)}, {"token", tokenAnswer("access-2", "refresh-2")}, {"status", emptyAnswer(401)}},
         refused,
         {"status", "token", "status"},
         std::nullopt},
        {"status refused, refreshed, then offline",
         3600,
         {{"status", emptyAnswer(401)}, {"token", tokenAnswer("access-2", "refresh-2")}, {"status", noConnection()}},
         signedIn(Status::unreachable),
         {"status", "token", "status"},
         "access-2"},
        {"expiring, refresh refused", 10, {{"token", invalidGrant()}}, refused, {"token"}, std::nullopt},
        {"expiring, refresh endpoint missing", 10, {{"token", emptyAnswer(404)}}, refused, {"token"}, std::nullopt},
        {"expiring, refresh offline", -10, {{"token", noConnection()}}, signedIn(Status::unreachable), {"token"}, "access-1"},
        {"expiring, refreshed, status refused: refreshed again",
         10,
         {{"token", tokenAnswer("access-2", "refresh-2")},
          {"status", emptyAnswer(401)},
          {"token", tokenAnswer("access-3", "refresh-3")},
          {"status", statusAnswer()}},
         signedIn(Status::running),
         {"token", "status", "token", "status"},
         "access-3"},
        {"refreshed at the computer but not saved: the new pair is revoked, the item kept",
         10,
         {{"token", tokenAnswer("access-2", "refresh-2")}, {"revoke", emptyAnswer(200)}},
         OwnerSessionState::keyringFailed(),
         {"token", "revoke"},
         "access-1",
         true},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        rig.storeAuthorization(c.secondsLeft);
        // Set after storeAuthorization, so the original item gets in and just the write-back of
        // the refreshed pair fails.
        if (c.failSave) rig.store->failSaves();
        for (const auto& [endpoint, answer] : c.answers) rig.transport->enqueue(endpoint, answer);

        EXPECT_EQ(rig.session.restore(), c.state) << c.name;
        EXPECT_EQ(rig.transport->sequence(), c.sequence) << c.name;
        const auto stored = rig.store->stored();
        if (c.accessKept) {
            // ASSERT leaves the whole test on failure, which keeps the next line from
            // dereferencing an empty optional; the remaining cases then do not run.
            ASSERT_TRUE(stored.has_value()) << c.name;
            EXPECT_EQ(stored->accessToken, *c.accessKept) << c.name;
        } else {
            // Asks for the raw item, so leftovers that no longer read as an authorization would
            // fail here too.
            EXPECT_FALSE(rig.store->item().has_value()) << c.name;
        }
    }
}

// storedComputer has three outcomes: a computer with status checking, an empty optional when no
// usable item is there, and an error when the keyring could not be read. It neither contacts the
// computer nor deletes anything.
TEST(LiveOwnerSessionStoredComputer, NamesTheComputerWithoutAskingIt) {
    OwnerSessionRig rig;
    rig.storeAuthorization(-3600);  // long expired: still no request
    EXPECT_EQ(rig.session.storedComputer(), Computer(computerOrigin(), "owner@example.test", Status::checking));
    EXPECT_THAT(rig.transport->requests(), IsEmpty());

    OwnerSessionRig unreadable;
    unreadable.store->put(unreadableItems().front().second);
    EXPECT_EQ(unreadable.session.storedComputer(), std::nullopt);
    EXPECT_TRUE(unreadable.store->item().has_value()) << "left for restore to delete";

    // A keyring that cannot be read says why, and the item stays.
    const auto unavailable = DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(KeychainStatus::notAvailable));
    const auto failed = DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(KeychainStatus::internalFailure));
    // Each load outcome maps to its own reason: a locked keyring, one that is not available, and
    // any other failure, represented here by internalFailure.
    for (auto [load, reason] : {std::pair{DeviceSecretLoadResult::locked(), KeyringReadFailure::locked},
                                std::pair{unavailable, KeyringReadFailure::unavailable},
                                std::pair{failed, KeyringReadFailure::failed}}) {
        OwnerSessionRig rig;
        rig.storeAuthorization();
        // Forced after an authorization was stored, so there is a real item that a mistaken delete
        // could remove.
        rig.store->forceLoad(load);
        EXPECT_EQ(rig.session.storedComputer(), std::unexpected(reason));
        EXPECT_EQ(rig.store->removals(), 0);
    }
}

// The revoke is a best effort: success, no connection and a server error all end in a completed
// sign-out with the item gone.
TEST(LiveOwnerSessionSignOut, RevokesTheRefreshTokenAndDeletesWhateverTheComputerAnswers) {
    for (auto answer : {emptyAnswer(200), noConnection(), emptyAnswer(500)}) {
        OwnerSessionRig rig;
        rig.storeAuthorization();
        rig.transport->enqueue("revoke", answer);
        // Starts empty, so a callback that is never called fails the comparison with 0 below
        // instead of passing by chance.
        std::optional<std::size_t> requestsWhenProceeding;
        EXPECT_TRUE(rig.session.signOut(KeyringUnlock::ask,
                                        [&](const auto&) { requestsWhenProceeding = rig.transport->requests().size(); }));
        ASSERT_THAT(rig.transport->sequence(), ElementsAre("revoke"));
        EXPECT_EQ(EndpointTransport::field(rig.transport->requests()[0], "token"), "refresh-1");
        // The refresh token in the form is all the revoke request carries. It needs no access
        // token, so an expired one does not stand in the way of signing out.
        EXPECT_EQ(EndpointTransport::bearer(rig.transport->requests()[0]), std::nullopt);
        EXPECT_FALSE(rig.store->item().has_value());
        EXPECT_EQ(requestsWhenProceeding, 0u) << "the caller hears before the computer is told";
        // Permission to ask is not a reason to ask: a keyring that can be read is never prompted
        // for.
        EXPECT_EQ(rig.store->unlocks(), 0);
    }

    // Nothing readable in a readable keyring: no request, but the delete is
    // still tried, also for an item that yields no value.
    OwnerSessionRig empty;
    OwnerSessionRig unreadable;
    unreadable.store->put(unreadableItems().front().second);
    // Unlike the other load failures, undecodableData means the keyring did answer but the item
    // has no usable value. It is therefore handled like an unreadable item, not like an unreadable
    // keyring.
    OwnerSessionRig valueless;
    valueless.storeAuthorization();
    valueless.store->forceLoad(
        DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(KeychainStatus::undecodableData)));
    for (auto* rig : {&empty, &unreadable, &valueless}) {
        EXPECT_TRUE(rig->session.signOut(KeyringUnlock::ask, {}));
        EXPECT_THAT(rig->transport->requests(), IsEmpty());
        // One delete attempt is expected even for the empty store, so success does not depend on
        // having found something.
        EXPECT_EQ(rig->store->removals(), 1);
    }
    EXPECT_FALSE(unreadable.store->item().has_value());
}

// A keyring that cannot be read keeps the session whole: no revoke, no
// delete, and the caller is not told to go on.
TEST(LiveOwnerSessionSignOut, KeepsTheSessionWhenTheKeyringCannotBeRead) {
    struct Case {
        const char* name;
        DeviceSecretLoadResult load;
        // With ask, a locked keyring gets one prompt; with never, none. A keyring that is not
        // available is not prompted even with ask, since unlocking applies to the locked outcome.
        KeyringUnlock unlock;
        SignOutFailure failure;
        int unlocks;
    };
    const auto unavailable = DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(KeychainStatus::notAvailable));
    const std::vector<Case> cases = {
        {"locked, the prompt dismissed", DeviceSecretLoadResult::locked(), KeyringUnlock::ask,
         SignOutFailure::keyringLocked, 1},
        {"locked, clean-up after a refusal", DeviceSecretLoadResult::locked(), KeyringUnlock::never,
         SignOutFailure::keyringLocked, 0},
        {"no keyring answers", unavailable, KeyringUnlock::ask, SignOutFailure::keyringUnavailable, 0},
    };
    for (const auto& c : cases) {
        OwnerSessionRig rig;
        const auto stored = rig.storeAuthorization();
        rig.store->forceLoad(c.load);
        // The callback tells the caller that the sign-out is going ahead, so it must stay silent
        // when the sign-out stops at the read.
        bool proceeded = false;
        EXPECT_EQ(rig.session.signOut(c.unlock, [&](const auto&) { proceeded = true; }), std::unexpected(c.failure)) << c.name;
        EXPECT_FALSE(proceeded) << c.name;
        EXPECT_THAT(rig.transport->requests(), IsEmpty()) << c.name;
        EXPECT_EQ(rig.store->removals(), 0) << c.name;
        EXPECT_EQ(rig.store->unlocks(), c.unlocks) << c.name;
        // stored() shows the item itself, not the forced load result, which is how the test can
        // see that it survived unchanged.
        EXPECT_EQ(rig.store->stored(), stored) << c.name;
    }

    // Unlocked at the prompt: the sign-out goes through.
    OwnerSessionRig unlocked;
    unlocked.storeAuthorization();
    unlocked.store->forceLoad(DeviceSecretLoadResult::locked());
    // Makes the prompt succeed. The same locked load that ended in keyringLocked above now leads
    // to one unlock, the revoke and the delete.
    unlocked.store->allowUnlock();
    unlocked.transport->enqueue("revoke", emptyAnswer(200));
    EXPECT_TRUE(unlocked.session.signOut(KeyringUnlock::ask, {}));
    EXPECT_EQ(unlocked.store->unlocks(), 1);
    EXPECT_THAT(unlocked.transport->sequence(), ElementsAre("revoke"));
    EXPECT_FALSE(unlocked.store->item().has_value());
}

// A keyring that will not delete the item leaves the sign-out unfinished,
// whatever it answered before: the item is still there for a later start.
TEST(LiveOwnerSessionSignOut, IsUnfinishedWhileTheKeyringWillNotDeleteTheItem) {
    // When a delete is refused, both statuses end in keyringFailed; interactionNotAllowed is not
    // reported as a locked keyring here, because the read before it had succeeded.
    for (const auto status : {KeychainStatus::internalFailure, KeychainStatus::interactionNotAllowed}) {
        SCOPED_TRACE(status);
        OwnerSessionRig rig;
        const auto stored = rig.storeAuthorization();
        rig.store->failRemovals(status);
        rig.transport->enqueue("revoke", emptyAnswer(200));
        // Two levels of optional keep two cases apart: outer empty means the callback was not
        // called, inner empty means it was called without a device id.
        std::optional<std::optional<std::string>> proceeded;
        EXPECT_EQ(rig.session.signOut(KeyringUnlock::ask, [&](const auto& device) { proceeded = device; }),
                  std::unexpected(SignOutFailure::keyringFailed));
        EXPECT_EQ(proceeded, std::optional<std::optional<std::string>>("device-7")) << "told which sign-in goes";
        // The revoke goes out although the delete fails, so the item that stays behind is one
        // whose grant the computer has already been asked to revoke.
        EXPECT_THAT(rig.transport->sequence(), ElementsAre("revoke"));
        EXPECT_EQ(rig.store->stored(), stored);
    }
}

// A sign-out an earlier run left unfinished ends only for the authorization
// it was about; a later sign-in's is left alone.
TEST(LiveOwnerSessionFinishSignOut, FinishesOnlyTheAuthorizationItWasAbout) {
    struct Case {
        const char* name;
        // Device id noted for the unfinished sign-out, compared with the stored "device-7".
        // "device-3" differs, so the stored item belongs to a later sign-in. An empty record
        // matches whatever is stored.
        std::optional<std::string> recorded;
        bool stored;
        std::optional<DeviceSecretLoadResult> load;
        std::optional<std::int32_t> removal;  // the delete fails with it
        // superseded is a proper end, not an error: the old sign-out is over because its
        // authorization has been replaced. An error means the sign-out is still open.
        std::expected<RecordedSignOutEnd, SignOutFailure> end;
        // Whether a revoke was sent, which takes a readable item that matches the record. "not
        // deleted" has both revoked and kept true, as the revoke does not wait for the delete to
        // succeed.
        bool revoked;
        bool kept;
    };
    const auto failing = DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(KeychainStatus::internalFailure));
    const auto signedOut = RecordedSignOutEnd::signedOut;
    const std::vector<Case> cases = {
        {"its own", "device-7", true, {}, {}, signedOut, true, false},
        {"a record that names none", std::nullopt, true, {}, {}, signedOut, true, false},
        {"nothing left", "device-7", false, {}, {}, signedOut, false, false},
        {"replaced by a later sign-in", "device-3", true, {}, {}, RecordedSignOutEnd::superseded, false, true},
        {"locked", "device-7", true, DeviceSecretLoadResult::locked(), {}, std::unexpected(SignOutFailure::keyringLocked),
         false, true},
        {"unreadable keyring", "device-7", true, failing, {}, std::unexpected(SignOutFailure::keyringFailed), false, true},
        {"not deleted", "device-7", true, {}, KeychainStatus::internalFailure,
         std::unexpected(SignOutFailure::keyringFailed), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerSessionRig rig;
        if (c.stored) rig.storeAuthorization();
        if (c.load) rig.store->forceLoad(*c.load);
        if (c.removal) rig.store->failRemovals(*c.removal);
        // Queued for every case, also those that must not revoke, so a wrong request would be
        // answered normally and then show up in the count below.
        rig.transport->enqueue("revoke", emptyAnswer(200));
        bool proceeded = false;
        EXPECT_EQ(rig.session.finishSignOut(c.recorded, [&] { proceeded = true; }), c.end);
        // The callback runs when the sign-out ends as signedOut, even with nothing left to delete,
        // and also when only the delete fails, since it comes before that step. It does not run
        // for superseded or for a failed read. The has_value test guards the dereference of end.
        EXPECT_EQ(proceeded, (c.end.has_value() && *c.end == signedOut) || c.removal.has_value());
        EXPECT_EQ(rig.transport->requests("revoke").size(), c.revoked ? 1u : 0u);
        EXPECT_EQ(rig.store->item().has_value(), c.kept);
        EXPECT_EQ(rig.store->unlocks(), 0) << "no prompt";
    }
}

// This session never reads the keyring to answer: restoring, naming, signing in and opening a web
// session give fixed results although an authorization is stored. Signing out still removes that
// item.
TEST(UnauthorizedOwnerSession, IsNeverSignedInAndOnlyDeletes) {
    auto store = std::make_shared<MemorySecretStore>();
    // Used just to produce an authorization; the session under test works on the separate store.
    OwnerSessionRig leftOver;
    store->put(leftOver.authorization());
    UnauthorizedOwnerSession session(store);

    EXPECT_EQ(session.restore(), OwnerSessionState::signedOut());
    EXPECT_EQ(session.storedComputer(), std::nullopt);
    EXPECT_EQ(session.signIn(), std::unexpected(SignInFailure::unavailable));
    EXPECT_EQ(session.openWebSession("/"), std::unexpected(WebSessionFailure::signedOut));
    // Checked before signOut, so the count covers exactly the four calls above.
    EXPECT_EQ(store->loads(), 0);
    EXPECT_TRUE(session.signOut(KeyringUnlock::ask, {}));
    EXPECT_FALSE(store->item().has_value());
}

}  // namespace
