// A refresh the computer granted whose new tokens the keyring did not keep,
// over the live session, the fake computer and the test environment's real
// keyring, at each place that refreshes: the launch, a send and a page's
// ticket. The person hears that the keyring was the reason, never that the
// computer refused this device; no new token is left live at the computer
// unkept; and the keyring item is not deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/models/SendItemRowContent.h"
#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraDomain/keyring/KeychainStatus.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/send/SendStaging.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/waiting/ComputerWaitingClients.h"
#include "tests/app/LiveAppEnvironment.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/FakeOwnerServers.h"
#include "tests/support/FakeUploads.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/TestKeyring.h"

using namespace velmora;

namespace {

const std::string keyringNotice =
    "Velmora could not save your sign-in to your keyring, so it signed this device out. Sign in again.";

// How the one save of the rotated tokens goes wrong.
enum class SaveFault {
    writesThenTimesOut,  // the write goes through, but the call ends at its bound (a slow password prompt)
    fails,               // the keyring is locked just before it: nothing is written
};

const char* name(SaveFault fault) {
    return fault == SaveFault::writesThenTimesOut ? "writes, then times out" : "fails";
}

// The application's keyring store, whose first save goes wrong as told;
// keeps what it was asked to save and counts deletions.
class FaultySaveStore final : public DeviceSecretStoring {
public:
    explicit FaultySaveStore(SaveFault fault) : fault_(fault) {}

    DeviceSecretLoadResult load() override { return keyring_->load(); }
    std::expected<void, DeviceSecretStoreFailure> save(const std::string& data) override {
        if (offered_) return keyring_->save(data);
        offered_ = StoredAuthorization::decode(data);
        switch (fault_) {
            case SaveFault::writesThenTimesOut:
                (void)keyring_->save(data);
                return std::unexpected(DeviceSecretStoreFailure::make(KeychainStatus::notAvailable));
            case SaveFault::fails:
                if (!TestKeyring::lockDefaultCollection()) ADD_FAILURE() << "the keyring did not lock";
                break;
        }
        return keyring_->save(data);
    }
    std::expected<void, DeviceSecretStoreFailure> remove() override {
        ++removals_;
        return keyring_->remove();
    }
    std::expected<void, DeviceSecretStoreFailure> unlock() override { return keyring_->unlock(); }

    // The rotated tokens the session asked to keep.
    const std::optional<StoredAuthorization>& offered() const { return offered_; }
    int removals() const { return removals_; }

private:
    SaveFault fault_;
    std::shared_ptr<KeychainDeviceSecretStore> keyring_ = OwnerKeyring::store();
    std::optional<StoredAuthorization> offered_;
    int removals_ = 0;
};

class RefreshSaveFailureTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1); }
    void TearDown() override {
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        model.reset();
        ::unsetenv("XDG_DATA_HOME");
    }

    // Stores a sign-in the computer has just issued, whose access token
    // expires within the minute: the next use refreshes it.
    StoredAuthorization storeExpiringSignIn() {
        EXPECT_TRUE(TestKeyring::unlockDefaultCollection());
        const auto tokens = servers.computer.issueTokens();
        const auto signIn = StoredAuthorization::make(servers.computer.origin(), "owner@example.test", tokens.deviceID,
                                                      tokens.accessToken, tokens.refreshToken,
                                                      Date{Date::now().secondsSince1970 + 30});
        EXPECT_TRUE(OwnerKeyring::store()->save(signIn.encoded()));
        return signIn;
    }

    std::shared_ptr<LiveOwnerSession> liveSession(std::shared_ptr<DeviceSecretStoring> store) {
        return std::make_shared<LiveOwnerSession>(servers.configuration(), std::move(store), nullptr,
                                                  servers.transport, [] { return std::optional<std::string>(); },
                                                  &Date::now);
    }

    AppModel& makeModel(const std::shared_ptr<LiveOwnerSession>& session, std::optional<SendEnvironment> send) {
        model.reset();
        model = std::make_unique<AppModel>(velmora::testing::liveEnvironment(
            session, [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); }, std::move(send)));
        return *model;
    }

    std::optional<std::string> noticeText() const {
        const auto& notice = *model->welcomeNotice();
        if (!notice || notice->kind() != AppModel::WelcomeNotice::Case::message) return std::nullopt;
        return notice->text();
    }

    // What must hold once the session has met the fault: with the new pair
    // in the keyring it goes on with it; otherwise that pair is revoked and
    // the item keeps the sign-in it had. Nothing is deleted either way.
    void expectTheKeyringOutcome(SaveFault fault, const StoredAuthorization& before, const FaultySaveStore& store) {
        ASSERT_TRUE(store.offered().has_value()) << name(fault) << ": no refresh was saved";
        const auto& offered = *store.offered();
        EXPECT_EQ(store.removals(), 0) << name(fault);
        EXPECT_TRUE(TestKeyring::unlockDefaultCollection());
        if (fault == SaveFault::writesThenTimesOut) {
            EXPECT_EQ(OwnerKeyring::stored(), offered) << name(fault);
            EXPECT_TRUE(servers.computer.acceptsRefreshToken(offered.refreshToken)) << name(fault) << ": revoked";
        } else {
            EXPECT_EQ(OwnerKeyring::stored(), before) << name(fault) << ": the item changed";
            EXPECT_FALSE(servers.computer.acceptsRefreshToken(offered.refreshToken))
                << name(fault) << ": the unkept refresh token is still live at the computer";
        }
    }

    SendTestFolder folder;
    FakeOwnerServers servers;
    FakeUploads uploads{servers.computer};
    std::unique_ptr<AppModel> model;
};

TEST_F(RefreshSaveFailureTest, TheLaunchTellsTheKeyringFromARefusal) {
    for (const SaveFault fault : {SaveFault::writesThenTimesOut, SaveFault::fails}) {
        const auto before = storeExpiringSignIn();
        auto store = std::make_shared<FaultySaveStore>(fault);
        makeModel(liveSession(store), std::nullopt);
        bool launched = false;
        model->start([&] { launched = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; })) << name(fault);

        if (fault == SaveFault::writesThenTimesOut) {
            EXPECT_EQ(*model->phase(), AppPhase::shell(Computer(servers.origin(), "owner@example.test",
                                                                Computer::Status::running)))
                << name(fault);
            EXPECT_EQ(noticeText(), std::nullopt) << name(fault);
        } else {
            EXPECT_EQ(*model->phase(), AppPhase::welcome()) << name(fault);
            EXPECT_EQ(noticeText(), keyringNotice) << name(fault);
        }
        expectTheKeyringOutcome(fault, before, *store);
    }
}

TEST_F(RefreshSaveFailureTest, ASendTellsTheKeyringFromARefusal) {
    for (const SaveFault fault : {SaveFault::writesThenTimesOut, SaveFault::fails}) {
        const auto before = storeExpiringSignIn();
        auto store = std::make_shared<FaultySaveStore>(fault);
        auto session = liveSession(store);

        // One file waiting in the outbox for this computer.
        auto outbox =
            SendOutboxStore::forAppGroup(std::string("velmora-refresh-") + (fault == SaveFault::fails ? "f" : "w"));
        ASSERT_TRUE(outbox);
        outbox->setDestination(SendDestination::make(servers.origin(), true, SendDestination::standardMaxBytes));
        const auto file = folder / "note.txt";
        std::ofstream(file) << "waiting to be sent";
        SendStaging staging(*outbox, *outbox->destination());
        auto payload = staging.payloadCopying(file, "note.txt", SendDraft::Kind::file);
        ASSERT_TRUE(payload);
        auto draft = staging.save(*payload, Date::now());
        ASSERT_TRUE(draft);

        auto sender = std::make_shared<ComputerSender>(session, servers.configuration().controlOrigin,
                                                       servers.transport, *outbox, ComputerSender::standardPatience,
                                                       [](std::chrono::milliseconds, std::stop_token) {});
        makeModel(session, SendEnvironment(*outbox, sender));
        const Computer computer(servers.origin(), "owner@example.test", Computer::Status::running);
        model->apply(OwnerSessionState::signedIn(computer));

        auto settled = [&] {
            const auto items = outbox->items();
            return items.size() == 1 && items[0].status.kind() != SendStatus::Case::saved &&
                   !model->outbox().isRunning();
        };
        ASSERT_TRUE(MainLoopPump::runUntil(settled)) << name(fault);
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        const SendStatus status = outbox->items().at(0).status;

        if (fault == SaveFault::writesThenTimesOut) {
            EXPECT_EQ(status.kind(), SendStatus::Case::received) << name(fault) << ": " << status;
            EXPECT_TRUE(model->phase()->isShell()) << name(fault);
            EXPECT_EQ(noticeText(), std::nullopt) << name(fault);
        } else {
            ASSERT_EQ(status.kind(), SendStatus::Case::failed) << name(fault) << ": " << status;
            EXPECT_EQ(SendItemRowContent::explanation(*status.failure(), *draft, servers.origin().host()),
                      "Not sent: Velmora could not save your sign-in to your keyring. Still on this device. Sign in "
                      "to send it.");
            EXPECT_EQ(*model->phase(), AppPhase::welcome()) << name(fault);
            EXPECT_EQ(noticeText(), keyringNotice) << name(fault);
        }
        expectTheKeyringOutcome(fault, before, *store);
    }
}

// The waiting clients' fetch: the shell hears of the keyring through the
// model, as from a send; and no later start calls the spent sign-in kept.
TEST_F(RefreshSaveFailureTest, TheWaitingClientsTellTheKeyringFromARefusal) {
    const auto defaultsFile = folder / "defaults.ini";
    const auto before = storeExpiringSignIn();
    auto store = std::make_shared<FaultySaveStore>(SaveFault::fails);
    auto session = liveSession(store);
    auto environment = velmora::testing::liveEnvironment(
        session, [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); }, std::nullopt,
        std::nullopt, UserDefaults(defaultsFile));
    environment.waitingClients = std::make_shared<ComputerWaitingClients>(
        session, servers.configuration().controlOrigin, servers.transport, &Date::now);
    model = std::make_unique<AppModel>(std::move(environment));
    model->apply(OwnerSessionState::signedIn(Computer(servers.origin(), "owner@example.test", Computer::Status::running)));

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome(); }))
        << "the shell stayed without a word";
    EXPECT_EQ(noticeText(), keyringNotice);
    expectTheKeyringOutcome(SaveFault::fails, before, *store);
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();

    // A later start that cannot read the keyring.
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    model = std::make_unique<AppModel>(velmora::testing::liveEnvironment(
        liveSession(OwnerKeyring::store()), [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); },
        std::nullopt, std::nullopt, UserDefaults(defaultsFile)));
    bool launched = false;
    model->start([&] { launched = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
    EXPECT_EQ(noticeText(), std::string("Velmora could not read your keyring because it is locked."))
        << "the item holds spent tokens";
    EXPECT_TRUE(TestKeyring::unlockDefaultCollection());
}

// A withdrawal reports the keyring, which a send's outcome would not.
TEST_F(RefreshSaveFailureTest, AWithdrawalTellsTheKeyringFromARefusal) {
    const auto before = storeExpiringSignIn();
    auto store = std::make_shared<FaultySaveStore>(SaveFault::fails);
    auto outbox = SendOutboxStore::forAppGroup("velmora-refresh-withdraw");
    ASSERT_TRUE(outbox);
    const ComputerSender sender(liveSession(store), servers.configuration().controlOrigin, servers.transport, *outbox,
                                ComputerSender::standardPatience, [](std::chrono::milliseconds, std::stop_token) {});
    const auto draft = SendDraft::make(std::string(32, 'a'), servers.computer.origin(), "notes.txt", 5, std::string(64, '0'),
                                       SendDraft::Kind::file, Date::now());
    EXPECT_EQ(sender.withdraw(draft, servers.origin(), {}), WithdrawOutcome::keyringFailed);
    expectTheKeyringOutcome(SaveFault::fails, before, *store);
}

// A page's ticket: the shell hears of the keyring through the opening's
// failure, which is not the one that ends the session as refused.
TEST_F(RefreshSaveFailureTest, ATicketTellsTheKeyringFromARefusal) {
    for (const SaveFault fault : {SaveFault::writesThenTimesOut, SaveFault::fails}) {
        const auto before = storeExpiringSignIn();
        auto store = std::make_shared<FaultySaveStore>(fault);
        auto ticket = liveSession(store)->openWebSession("/");

        if (fault == SaveFault::writesThenTimesOut) {
            EXPECT_TRUE(ticket.has_value()) << name(fault) << ": " << ticket.error();
        } else {
            ASSERT_FALSE(ticket.has_value()) << name(fault);
            EXPECT_EQ(toText(ticket.error()), "keyringFailed") << name(fault);
        }
        expectTheKeyringOutcome(fault, before, *store);
    }
}

}  // namespace
