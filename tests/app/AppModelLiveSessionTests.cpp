// The application model over the live owner session, its serial gate, the
// fake computer and the test environment's real keyring: what the person
// sees while the session is busy or the keyring will not answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/keyring/KeychainStatus.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "tests/app/LiveAppEnvironment.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeOwnerServers.h"
#include "tests/support/FormSubmittingAuthenticator.h"
#include "tests/support/HeldSender.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/SilentSecretService.h"
#include "tests/support/TestKeyring.h"

using namespace velmora;
using namespace std::chrono_literals;
using velmora::testing::liveEnvironment;

namespace {

// Answers of the fake computer held back until the test lets them go (or
// long after any test would have failed).
class HeldAnswers {
public:
    ~HeldAnswers() { release(); }

    // Answers `answer` once released; counts the requests that are waiting.
    // `first` runs before the wait: what the computer has done already.
    FakeResponder hold(FakeAnswer answer, std::function<void()> first = {}) {
        return [this, answer, first](const RecordedRequest&) {
            if (first) first();
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.wait_for(lock, 30s, [&] { return released_; });
            --waiting_;
            return answer;
        };
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

// The keyring store as the application builds it, counting its reads; its
// deletes can be made to fail as a Secret Service's internal failure does.
class CountingStore final : public DeviceSecretStoring {
public:
    explicit CountingStore(std::shared_ptr<DeviceSecretStoring> store) : store_(std::move(store)) {}

    DeviceSecretLoadResult load() override {
        ++loads_;
        return store_->load();
    }
    std::expected<void, DeviceSecretStoreFailure> save(const std::string& data) override { return store_->save(data); }
    std::expected<void, DeviceSecretStoreFailure> remove() override {
        if (failRemovals_) return std::unexpected(DeviceSecretStoreFailure::make(KeychainStatus::internalFailure));
        return store_->remove();
    }
    std::expected<void, DeviceSecretStoreFailure> unlock() override { return store_->unlock(); }

    int loads() const { return loads_.load(); }
    void failRemovals() { failRemovals_ = true; }

private:
    std::shared_ptr<DeviceSecretStoring> store_;
    std::atomic<int> loads_{0};
    std::atomic<bool> failRemovals_{false};
};

std::optional<std::string> noticeText(AppModel& model) {
    const auto& notice = *model.welcomeNotice();
    if (!notice || notice->kind() != AppModel::WelcomeNotice::Case::message) {
        return std::nullopt;
    }
    return notice->text();
}

class AppModelLiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(defaultsFile); }
    void TearDown() override {
        held.release();
        sender->releaseAll();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        model.reset();
        std::filesystem::remove(defaultsFile);
    }

    // The model over a live session that keeps its item in `secrets`, with
    // the outbox and the sign-out record in this test's folder. Called again,
    // it is the application's next start.
    AppModel& makeModel(std::shared_ptr<DeviceSecretStoring> secrets = OwnerKeyring::store()) {
        store = std::make_shared<CountingStore>(std::move(secrets));
        session = std::make_shared<LiveOwnerSession>(
            servers.configuration(), store, std::make_shared<FormSubmittingAuthenticator>(servers.transport),
            servers.transport,
            [] { return std::optional<std::string>("Test Laptop"); }, &Date::now);
        model = std::make_unique<AppModel>(liveEnvironment(
            session,
            [this](std::move_only_function<void()> done) {
                log.add("web data cleared");
                postToMainLoop(std::move(done));
            },
            SendEnvironment(outbox, sender), record, UserDefaults(defaultsFile)));
        return *model;
    }

    void launch(bool& launched) { model->start([&launched] { launched = true; }); }

    // Signs in as the person does at the welcome screen; whether it ended.
    [[nodiscard]] bool signInAndWait() {
        bool ended = false;
        model->signIn([&ended] { ended = true; });
        return MainLoopPump::runUntil([&] { return ended; });
    }
    [[nodiscard]] bool signOutAndWait() {
        bool ended = false;
        model->signOut([&ended] { ended = true; });
        return MainLoopPump::runUntil([&] { return ended; });
    }

    // Ends this run as a crash does: nothing of it goes on.
    void endTheRun() {
        MainLoopPump::runPending();
        model.reset();
    }

    // Every grant the computer has handed out is dead but `live`'s.
    void expectOnlyLive(const std::optional<StoredAuthorization>& live) {
        for (const auto& secret : servers.computer.issuedSecrets()) {
            if (live && secret == live->refreshToken) continue;
            EXPECT_FALSE(servers.computer.acceptsRefreshToken(secret)) << "a live grant nothing holds";
        }
        if (live) {
            EXPECT_TRUE(servers.computer.acceptsRefreshToken(live->refreshToken));
        }
    }

    // Starts the model and waits, bounded, until its start has finished.
    [[nodiscard]] bool launchAndWait() {
        bool launched = false;
        launch(launched);
        return MainLoopPump::runUntil([&] { return launched; });
    }

    // A file the person shared, waiting to be sent.
    void addOutboxItem() {
        const auto payload = folder / "payload";
        writeFile(payload, "notes");
        ASSERT_TRUE(outbox.save(SendDraft::make(std::string(32, 'a'), servers.computer.origin(), "notes.txt", 5,
                                                std::string(64, '0'), SendDraft::Kind::file, Date::now()),
                                payload));
    }

    SendTestFolder folder;
    SendOutboxStore outbox{folder / "SendOutbox"};
    std::shared_ptr<HeldSender> sender = std::make_shared<HeldSender>();
    SignOutRecord record{folder / "data" / "signing-out"};
    // Outlives a model, as the settings outlive the application.
    const std::filesystem::path defaultsFile =
        std::filesystem::temp_directory_path() / ("app-model-defaults-" + std::to_string(::getpid()) + ".ini");
    FakeOwnerServers servers;
    HeldAnswers held;
    EventLog log;
    std::shared_ptr<CountingStore> store;
    std::shared_ptr<LiveOwnerSession> session;
    std::unique_ptr<AppModel> model;
};

// The launch's restore waits for the computer's status answer inside the
// session's gate; the owner's sign-out must not wait behind it.
TEST_F(AppModelLiveSessionTest, SignOutShowsTheWelcomeScreenWhileARestoreHoldsTheSession) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    const auto tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());
    addOutboxItem();
    makeModel();
    servers.computer.enqueue(FakeComputer::statusEndpoint,
                             held.hold(FakeComputer::fault(FakeComputer::Fault::unavailable)));
    bool launched = false;
    launch(launched);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model->phase()->isShell() && held.waiting() == 1; }));

    bool signedOut = false;
    model->signOut([&] { signedOut = true; });
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome(); }))
        << "the welcome screen waited for the restore";
    EXPECT_EQ(held.waiting(), 1) << "the restore is still held";
    EXPECT_TRUE(*model->isSigningOut()) << "no new sign-in until the sign-out has finished";

    held.release();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return signedOut && launched; }));
    EXPECT_EQ(*model->phase(), AppPhase::welcome()) << "the restore's answer is dropped";
    EXPECT_EQ(*model->welcomeNotice(), std::nullopt);
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
    EXPECT_FALSE(servers.computer.acceptsRefreshToken(tokens->refreshToken)) << "revoked at the computer";
    EXPECT_EQ(log.count("web data cleared"), 1u);
    EXPECT_TRUE(outbox.items().empty()) << "the outbox items go with the sign-out";
    EXPECT_FALSE(record.exists()) << "the sign-out has finished";
}

// A page's ticket request is refused while the owner signs out: the owner
// sees the welcome screen at once and no word of a refusal afterwards.
TEST_F(AppModelLiveSessionTest, ARefusalQueuedBeforeTheOwnersSignOutAddsNoNotice) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(model->phase()->isShell());

    // The computer has stopped accepting this device: the ticket request is
    // refused and so is the refresh that follows.
    servers.computer.enqueue(FakeComputer::webSessionEndpoint,
                             held.hold(FakeComputer::fault(FakeComputer::Fault::unauthorized)));
    servers.computer.enqueue(FakeComputer::tokenEndpoint, FakeComputer::fault(FakeComputer::Fault::invalidGrant));
    // As a page does: the ticket on a worker, a refusal reported to the shell.
    auto page = std::async(std::launch::async, [this, session = session] {
        auto ticket = session->openWebSession("/");
        if (!ticket && ticket.error() == WebSessionFailure::signedOut) {
            postToMainLoop([this] { model->computerRefusedDevice(); });
        }
        return ticket.has_value();
    });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return held.waiting() == 1; }));

    bool signedOut = false;
    model->signOut([&] { signedOut = true; });
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome(); }))
        << "the welcome screen waited for the ticket request";

    held.release();
    EXPECT_FALSE(page.get());
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return signedOut; }));
    MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; });
    MainLoopPump::runPending();
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(noticeText(*model), std::nullopt) << "the owner signed out; nothing was refused";
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
}

// A keyring locked after the welcome screen showed, while the sign-out still
// waited for its turn: nothing is deleted or revoked, and the shell comes back
// on Settings with the reason.
TEST_F(AppModelLiveSessionTest, AKeyringLockedWhileTheSignOutWaitsBringsTheShellBackWithTheReason) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    const auto tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());
    addOutboxItem();
    const auto waiting = outbox.items();
    ASSERT_EQ(waiting.size(), 1u);
    makeModel();
    servers.computer.enqueue(FakeComputer::statusEndpoint,
                             held.hold(FakeComputer::fault(FakeComputer::Fault::unavailable)));
    bool launched = false;
    launch(launched);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model->phase()->isShell() && held.waiting() == 1; }));
    const AppPhase shown = *model->phase();

    bool ended = false;
    model->signOut([&] { ended = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome(); }));
    EXPECT_TRUE(record.exists()) << "recorded before the welcome screen showed";
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    held.release();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended; }));

    EXPECT_EQ(*model->phase(), shown);
    EXPECT_EQ(*model->selectedTab(), ShellTab::settings);
    EXPECT_EQ(*model->signOutNotice(),
              std::optional<std::string>("Sign-out did not finish because your keyring is locked."));
    EXPECT_FALSE(*model->isSigningOut());
    EXPECT_EQ(model->waiting().computer(), shown.computer()->origin);
    EXPECT_EQ(log.count("web data cleared"), 0u);
    EXPECT_TRUE(servers.computer.acceptsRefreshToken(tokens->refreshToken)) << "not revoked";
    EXPECT_EQ(outbox.items(), waiting) << "the files waiting to be sent are kept";
    EXPECT_TRUE(model->outbox().computer() == shown.computer()) << "and sent from the shell again";
    EXPECT_FALSE(record.exists()) << "a later start restores the session the shell shows";
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    EXPECT_EQ(OwnerKeyring::stored(), tokens);
}

// The run ended (a quit that could not wait, or a crash) while the owner's
// confirmed sign-out still waited in the session behind a call to the
// computer. The next start must not sign in with that authorization nor
// speak of a refusal; it finishes the sign-out: revoked, item and outbox
// items deleted, web data cleared.
enum class LeftWaiting {
    aRestoresStatusCall,
    aRefreshTheComputerHasMade,
    aRevokeTheComputerHasCarriedOut,
};

class SignOutLeftWaitingTest : public AppModelLiveSessionTest, public ::testing::WithParamInterface<LeftWaiting> {
protected:
    OwnerDeviceClient client() const {
        return OwnerDeviceClient(servers.origin(), *WebOrigin::parse(servers.control.origin()), servers.transport);
    }

    // Launches with a call to the computer held in the session's gate, or
    // about to be, once the owner signs out.
    void holdACall() {
        bool launched = false;
        switch (GetParam()) {
            case LeftWaiting::aRestoresStatusCall:
                servers.computer.enqueue(FakeComputer::statusEndpoint,
                                         held.hold(FakeComputer::fault(FakeComputer::Fault::unavailable)));
                launch(launched);
                ASSERT_TRUE(MainLoopPump::runUntil([&] { return model->phase()->isShell(); }));
                return;
            case LeftWaiting::aRefreshTheComputerHasMade:
                launch(launched);
                ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
                // The computer rotates the tokens; its answer never arrives.
                servers.computer.enqueue(FakeComputer::tokenEndpoint,
                                         held.hold(FakeComputer::fault(FakeComputer::Fault::unavailable),
                                                   [this] { EXPECT_TRUE(client().refresh(tokens->refreshToken)); }));
                // As the sender does, with an access token refused.
                caller = std::async(std::launch::async, [session = session, access = tokens->accessToken] {
                    (void)session->deviceAccess(access);
                });
                ASSERT_TRUE(MainLoopPump::runUntil([&] { return held.waiting() == 1; }));
                return;
            case LeftWaiting::aRevokeTheComputerHasCarriedOut:
                launch(launched);
                ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
                servers.computer.enqueue(FakeComputer::revokeEndpoint,
                                         held.hold(FakeAnswer::empty(200),
                                                   [this] { EXPECT_TRUE(client().revoke(tokens->refreshToken)); }));
                return;
        }
    }

    std::optional<StoredAuthorization> tokens;
    std::future<void> caller;
};

TEST_P(SignOutLeftWaitingTest, TheNextStartFinishesTheSignOutWithoutARefusal) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());
    addOutboxItem();
    makeModel();
    holdACall();
    if (HasFatalFailure()) return;

    model->signOut();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome() && held.waiting() == 1; }));
    MainLoopPump::runPending();
    // The run ends here: nothing of it goes on.
    model.reset();

    makeModel();
    ASSERT_TRUE(launchAndWait());
    EXPECT_EQ(*model->phase(), AppPhase::welcome()) << "signed in again with the authorization signed out";
    EXPECT_EQ(noticeText(*model), std::nullopt) << "the owner signed out; nothing was refused";
    EXPECT_FALSE(*model->isSigningOut());
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
    for (const auto& secret : servers.computer.issuedSecrets()) {
        EXPECT_FALSE(servers.computer.acceptsRefreshToken(secret)) << "a live authorization is left on the computer";
    }
    EXPECT_TRUE(outbox.items().empty());
    EXPECT_EQ(log.count("web data cleared"), 1u);
    EXPECT_FALSE(record.exists());
}

INSTANTIATE_TEST_SUITE_P(Held, SignOutLeftWaitingTest,
                         ::testing::Values(LeftWaiting::aRestoresStatusCall, LeftWaiting::aRefreshTheComputerHasMade,
                                           LeftWaiting::aRevokeTheComputerHasCarriedOut),
                         [](const auto& info) {
                             switch (info.param) {
                                 case LeftWaiting::aRestoresStatusCall: return "ARestoresStatusCall";
                                 case LeftWaiting::aRefreshTheComputerHasMade: return "ARefreshTheComputerHasMade";
                                 case LeftWaiting::aRevokeTheComputerHasCarriedOut: return "ARevokeTheComputerHasCarriedOut";
                             }
                             return "";
                         });

// A start that finds a sign-out to finish and a locked keyring: it asks no
// password, deletes and revokes nothing, never restores, and says why; the
// record stays, and a start after unlocking finishes the sign-out.
TEST_F(AppModelLiveSessionTest, ASignOutLeftToFinishWaitsForTheKeyringAndSaysWhy) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    const auto tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());
    ASSERT_TRUE(record.write({.deviceID = tokens->deviceID}));
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    makeModel();
    ASSERT_TRUE(launchAndWait());

    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(noticeText(*model), std::string("Sign-out did not finish because your keyring is locked."));
    EXPECT_FALSE(*model->isSigningOut()) << "a sign-in finishes it first";
    EXPECT_TRUE(record.exists());
    EXPECT_EQ(servers.computer.requests().size(), 0u);
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    EXPECT_EQ(OwnerKeyring::stored(), tokens);

    makeModel();
    ASSERT_TRUE(launchAndWait());
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(noticeText(*model), std::nullopt);
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
    EXPECT_FALSE(servers.computer.acceptsRefreshToken(tokens->refreshToken));
    EXPECT_FALSE(record.exists());
}

// A keyring locked at launch: the welcome screen says so, and says that the
// sign-in is kept only when this device holds one (an earlier start noted
// it); the item stays for a later start.
TEST_F(AppModelLiveSessionTest, ALockedKeyringAtLaunchShowsTheWelcomeScreenWithTheReason) {
    const std::string reason = "Velmora could not read your keyring because it is locked.";
    const std::string kept = " Your sign-in is kept for the next start.";
    enum class Before { neverSignedIn, signedIn, signedOut };
    for (const auto& [before, notice] : {std::pair{Before::neverSignedIn, reason}, std::pair{Before::signedIn, reason + kept},
                                         std::pair{Before::signedOut, reason}}) {
        SCOPED_TRACE(static_cast<int>(before));
        std::filesystem::remove(defaultsFile);
        ASSERT_TRUE(OwnerKeyring::store()->remove());
        if (before != Before::neverSignedIn) {
            // An earlier start, signed in, that may sign out.
            ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
            makeModel();
            ASSERT_TRUE(launchAndWait());
            ASSERT_TRUE(model->phase()->isShell());
            if (before == Before::signedOut) {
                bool signedOut = false;
                model->signOut([&] { signedOut = true; });
                ASSERT_TRUE(MainLoopPump::runUntil([&] { return signedOut; }));
                ASSERT_EQ(*model->phase(), AppPhase::welcome());
            }
            ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
            MainLoopPump::runPending();
            model.reset();
        }
        const auto tokens = OwnerKeyring::stored();
        ASSERT_TRUE(TestKeyring::lockDefaultCollection());
        const auto requests = servers.computer.requests().size();

        makeModel();
        ASSERT_TRUE(launchAndWait());
        EXPECT_EQ(*model->phase(), AppPhase::welcome());
        EXPECT_EQ(noticeText(*model), notice);
        EXPECT_EQ(store->loads(), 1) << "no second read of a keyring that has just failed";
        EXPECT_EQ(servers.computer.requests().size(), requests);
        ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
        EXPECT_EQ(OwnerKeyring::stored(), tokens);
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        model.reset();
    }
}

// The run ended while the computer held the revoke, and the next start found
// the keyring locked. A sign-in once it is unlocked first finishes that
// sign-out: no grant but the new one stays live, the outbox items and web
// data of the signed-out authorization are gone.
TEST_F(AppModelLiveSessionTest, ASignInFinishesASignOutLeftUnfinishedFirst) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    const auto signedOut = OwnerKeyring::stored();
    ASSERT_TRUE(signedOut.has_value());
    addOutboxItem();
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(model->phase()->isShell());
    servers.computer.enqueue(FakeComputer::revokeEndpoint, held.hold(FakeComputer::fault(FakeComputer::Fault::dropped)));
    model->signOut();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome() && held.waiting() == 1; }));
    endTheRun();
    ASSERT_EQ(OwnerKeyring::stored(), signedOut);

    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_EQ(noticeText(*model), std::string("Sign-out did not finish because your keyring is locked."));
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());

    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(model->phase()->isShell()) << noticeText(*model).value_or("");
    const auto signedIn = OwnerKeyring::stored();
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_NE(signedIn->refreshToken, signedOut->refreshToken);
    expectOnlyLive(signedIn);
    EXPECT_TRUE(outbox.items().empty()) << "the signed-out authorization's files would be sent";
    EXPECT_EQ(log.count("web data cleared"), 1u);
    EXPECT_FALSE(record.exists());
}

// A start that could not read a locked keyring kept the sign-in; a sign-in
// after unlocking replaces it, and its grant does not stay live.
TEST_F(AppModelLiveSessionTest, ASignInRevokesTheAuthorizationItReplaces) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_EQ(*model->phase(), AppPhase::welcome());
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());

    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(model->phase()->isShell()) << noticeText(*model).value_or("");
    expectOnlyLive(OwnerKeyring::stored());
}

// A keyring that will not delete the item: the sign-out has not happened.
// The person reads why, the record stays, the outbox items wait; the next
// start with a working keyring finishes it.
TEST_F(AppModelLiveSessionTest, AKeyringThatWillNotDeleteTheItemLeavesTheSignOutToFinishAndSaysWhy) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    const auto tokens = OwnerKeyring::stored();
    addOutboxItem();
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(model->phase()->isShell());
    store->failRemovals();
    ASSERT_TRUE(signOutAndWait());

    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(noticeText(*model),
              std::string("Sign-out did not finish because your keyring did not delete your sign-in."));
    EXPECT_FALSE(*model->isSigningOut());
    EXPECT_EQ(record.read(), std::optional(SignOutRecord::Contents{tokens->deviceID}));
    EXPECT_EQ(OwnerKeyring::stored(), tokens);
    EXPECT_EQ(outbox.items().size(), 1u);
    endTheRun();

    makeModel();
    ASSERT_TRUE(launchAndWait());
    EXPECT_EQ(*model->phase(), AppPhase::welcome()) << "signed in with the authorization signed out";
    EXPECT_EQ(noticeText(*model), std::nullopt);
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
    expectOnlyLive(std::nullopt);
    EXPECT_TRUE(outbox.items().empty());
    EXPECT_FALSE(record.exists());
}

// What lies at the record's path and is no record of this sign-in's never
// signs it out: a record of an authorization a later sign-in replaced (the
// run ended between that sign-in's save and the record's removal), a folder,
// a FIFO.
TEST_F(AppModelLiveSessionTest, AStartSignsOutOnlyTheAuthorizationTheRecordNames) {
    enum class AtThePath { anotherSignInsRecord, aFolder, aFifo };
    for (const auto found : {AtThePath::anotherSignInsRecord, AtThePath::aFolder, AtThePath::aFifo}) {
        SCOPED_TRACE(static_cast<int>(found));
        ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
        const auto tokens = OwnerKeyring::stored();
        std::filesystem::remove_all(record.file());
        std::filesystem::create_directories(record.file().parent_path());
        switch (found) {
            case AtThePath::anotherSignInsRecord:
                ASSERT_TRUE(record.write({.deviceID = "a-device-signed-out-before"}));
                break;
            case AtThePath::aFolder:
                std::filesystem::create_directories(record.file() / "inside");
                break;
            case AtThePath::aFifo:
                ASSERT_EQ(::mkfifo(record.file().c_str(), 0600), 0);
                break;
        }
        makeModel();
        ASSERT_TRUE(launchAndWait());
        EXPECT_TRUE(model->phase()->isShell());
        EXPECT_EQ(OwnerKeyring::stored(), tokens);
        EXPECT_TRUE(servers.computer.acceptsRefreshToken(tokens->refreshToken));
        EXPECT_FALSE(record.exists());
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        endTheRun();
    }
}

// Writing the record never waits on what is at its path: a FIFO nobody
// reads is replaced by the record.
TEST_F(AppModelLiveSessionTest, SignOutDoesNotWaitOnAFifoAtTheRecordsPath) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    std::filesystem::create_directories(record.file().parent_path());
    ASSERT_EQ(::mkfifo(record.file().c_str(), 0600), 0);
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(model->phase()->isShell());
    // Opens the FIFO for reading should the window hang on it, so that a
    // failure ends the test rather than stalling it.
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread rescuer([&] {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(50ms);
        if (!done) {
            rescued = true;
            const int reader = ::open(record.file().c_str(), O_RDONLY | O_NONBLOCK);
            std::this_thread::sleep_for(1s);
            if (reader >= 0) ::close(reader);
        }
    });
    const bool ended = signOutAndWait();
    done = true;
    rescuer.join();
    EXPECT_FALSE(rescued) << "the window waited for a reader of the FIFO";
    EXPECT_TRUE(ended);
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
}

// A record that cannot be written: the welcome screen waits for the
// keyring's part of the sign-out, so a run ended meanwhile never shows
// signed out what the next start would sign in with.
TEST_F(AppModelLiveSessionTest, WithoutTheRecordTheShellStaysUntilTheItemIsGone) {
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(servers.computer));
    const auto tokens = OwnerKeyring::stored();
    // The record's folder cannot be made: a file is in its place.
    writeFile(record.file().parent_path(), "not a folder");
    makeModel();
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(model->phase()->isShell());
    servers.computer.enqueue(FakeComputer::revokeEndpoint, held.hold(FakeAnswer::empty(200)));

    bool ended = false;
    model->signOut([&] { ended = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return held.waiting() == 1; }));
    MainLoopPump::runPending();
    EXPECT_TRUE(model->phase()->isShell()) << "signed out on screen, signed in on disk";
    EXPECT_TRUE(*model->isSigningOut());
    EXPECT_EQ(OwnerKeyring::stored(), tokens);

    held.release();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended; }));
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(noticeText(*model), std::nullopt);
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
}

// A Secret Service that never answers: the welcome screen and its reason come
// when the first read passes its bound, not after a second one.
TEST(AppModelSilentKeyring, TheWelcomeScreenSaysWhyOnceTheFirstReadFails) {
    SilentSecretService silent;
    ASSERT_TRUE(silent.ownsName()) << "run in a fresh test environment, where the keyring starts on first use";
    FakeOwnerServers servers;
    auto store = std::make_shared<CountingStore>(std::make_shared<KeychainDeviceSecretStore>(
        std::string(KeychainDeviceSecretStore::defaultService), std::string(KeychainDeviceSecretStore::defaultAccount),
        std::make_shared<SystemKeychainClient>(SecretServiceBounds{.call = 300ms, .prompt = 600ms})));
    auto session = std::make_shared<LiveOwnerSession>(servers.configuration(), store, nullptr, servers.transport,
                                                      [] { return std::optional<std::string>(); }, &Date::now);
    AppModel model(
        liveEnvironment(session, [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); }));

    bool launched = false;
    model.start([&] { launched = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
    EXPECT_EQ(*model.phase(), AppPhase::welcome());
    // Nothing was ever signed in on this device: there is nothing to keep.
    EXPECT_EQ(noticeText(model), std::string("Velmora could not read your keyring because no keyring answered."));
    EXPECT_EQ(store->loads(), 1) << "the launch waited for a second read";
    EXPECT_EQ(servers.computer.requests().size(), 0u);
    EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
}

}  // namespace
