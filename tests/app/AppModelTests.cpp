/*
 * Drives an AppModel through launch, sign-in and sign-out, with doubles in place of the session,
 * the sender and the waiting clients. A test queues an answer, calls the model, then pumps the
 * main loop until a completion flag or an expected state shows. Restore and sign-in calls block
 * until their answer is queued, so a test can look at the model halfway through a step. Calls and
 * signals meet in one shared event log, which is how the order of steps across objects is checked.
 * A test calls makeModel first, because the store and the model exist only from then on.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <type_traits>
#include <string>
#include <vector>

#include "tests/support/EventLog.h"
#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// An owner session whose stored computer, restore and sign-in answer when
// the test scripts them. Sign-out fails at once when a failure is scripted;
// otherwise it goes through, after waiting for the test when told to hold.
class ScriptedSession final : public OwnerSessionProviding {
public:
    explicit ScriptedSession(EventLog& log) : log_(log) {}

    // With no answer queued and the session released, this reports that no computer is stored,
    // which is a success and not a keyring failure.
    std::expected<std::optional<Computer>, KeyringReadFailure> storedComputer() override {
        return take("storedComputer", stored_, std::optional<Computer>());
    }
    OwnerSessionState restore() override { return take("restore", restores_, OwnerSessionState::signedOut()); }
    std::expected<Computer, SignInFailure> signIn() override {
        return take("signIn", signIns_, std::unexpected(SignInFailure::failed));
    }
    // A scripted failure returns before `proceeding` is called, so the model sees a refusal
    // without having been told that the sign-out goes ahead. On success `proceeding` comes first
    // and the hold after it, which lets a test look at the model while the session is still
    // signing out.
    std::expected<void, SignOutFailure> signOut(KeyringUnlock unlock, const SignOutProceeding& proceeding) override {
        std::unique_lock lock(mutex_);
        if (unlock == KeyringUnlock::never) {
            log_.add("no unlock prompt");
        }
        // One scripted failure serves one call. Once the queue is empty, the next sign-out goes
        // through.
        if (!signOutFailures_.empty()) {
            const SignOutFailure failure = signOutFailures_.front();
            signOutFailures_.pop_front();
            log_.add("session kept");
            return std::unexpected(failure);
        }
        // This runs with mutex_ held, so the callback must not call back into this session on the
        // same thread: the mutex is not recursive.
        if (proceeding) {
            proceeding(std::nullopt);
        }
        // The wait gives up mutex_, so holdSignOuts(false) or releaseAll can get in and end it.
        changed_.wait(lock, [&] { return released_ || !holdSignOuts_; });
        // Logged after the hold, so its place in the log marks the end of the sign-out and not the
        // call.
        log_.add("session signed out");
        return {};
    }
    std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string&) override {
        return std::unexpected(WebSessionFailure::signedOut);
    }

    void giveStored(std::expected<std::optional<Computer>, KeyringReadFailure> computer) {
        give(stored_, std::move(computer));
    }
    void giveRestore(OwnerSessionState state) { give(restores_, std::move(state)); }
    void giveSignIn(std::expected<Computer, SignInFailure> result) { give(signIns_, std::move(result)); }
    void failSignOut(SignOutFailure failure) { give(signOutFailures_, failure); }
    void holdSignOuts(bool hold) {
        std::lock_guard lock(mutex_);
        holdSignOuts_ = hold;
        changed_.notify_all();
    }
    // Nothing sets released_ back, so later calls no longer block either: they take what is still
    // queued, then fall back to their default answers. Call it at the end of a test.
    void releaseAll() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Hands out queued answers in the order given, one per call, and blocks while there are none.
    // T is deduced from the queue alone, because type_identity_t keeps `otherwise` out of
    // deduction; that lets signIn pass a plain std::unexpected that converts to its std::expected.
    template <class T>
    T take(const char* name, std::deque<T>& answers, std::type_identity_t<T> otherwise) {
        // Logged before the wait, so log.count(name) counts the calls made, including one still
        // blocked for its answer.
        log_.add(name);
        std::unique_lock lock(mutex_);
        // Waiting gives up mutex_, so a restore that has no answer yet does not keep a sign-out or
        // a new answer from getting in.
        changed_.wait(lock, [&] { return released_ || !answers.empty(); });
        // Reached with an empty queue only after releaseAll; a queued answer still wins over the
        // fallback.
        if (answers.empty()) {
            return otherwise;
        }
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    template <class T>
    void give(std::deque<T>& answers, T answer) {
        std::lock_guard lock(mutex_);
        answers.push_back(std::move(answer));
        // Calls waiting on different queues share this one condition variable, so all of them are
        // woken and each checks its own queue again. Waking just one could pick a call whose queue
        // is still empty.
        changed_.notify_all();
    }

    // Held by reference, so the log must outlive the session. The fixture declares its log first
    // for that reason among others.
    EventLog& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::expected<std::optional<Computer>, KeyringReadFailure>> stored_;
    std::deque<OwnerSessionState> restores_;
    std::deque<std::expected<Computer, SignInFailure>> signIns_;
    std::deque<SignOutFailure> signOutFailures_;
    bool holdSignOuts_ = false;
    bool released_ = false;
};

// Sends end as scripted: at once with `answer`, or, without one, only when
// stopped.
class ScriptedSender final : public ComputerSending {
public:
    explicit ScriptedSender(std::optional<SendStatus> answer) : answer_(std::move(answer)) {}

    std::optional<SendDestination> destination(const WebOrigin&, std::stop_token) const override {
        return std::nullopt;
    }
    SendStatus send(const SendDraft&, const std::filesystem::path&, const WebOrigin&,
                    std::stop_token stop) const override {
        if (answer_) {
            return *answer_;
        }
        std::unique_lock lock(mutex_);
        // The predicate is always false and nothing notifies, so this wait ends only when a stop
        // is requested on `stop`. That needs condition_variable_any, as the plain
        // std::condition_variable has no wait that takes a stop token.
        changed_.wait(lock, stop, [] { return false; });
        return SendStatus::failed(SendFailure::unreachable());
    }
    WithdrawOutcome withdraw(const SendDraft&, const WebOrigin&, std::stop_token) const override {
        return WithdrawOutcome::done;
    }

private:
    std::optional<SendStatus> answer_;
    // Mutable because send is const yet has to lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
};

// The parse result is dereferenced unchecked, so `origin` must be a valid origin.
Computer computerAt(const char* origin, Computer::Status status) {
    return Computer(*WebOrigin::parse(origin), "owner@example.com", status);
}

// This and runningBox differ in status alone, which stands for the same computer before and after
// a restore. otherBox has another origin, which the model treats as a switch of computer.
const Computer storedBox = computerAt("https://box.example", Computer::Status::checking);
const Computer runningBox = computerAt("https://box.example", Computer::Status::running);
const Computer otherBox = computerAt("https://other.example:8443", Computer::Status::running);

// Gives nullopt both when there is no notice and when the notice is not a message. A test that
// must tell these apart also checks has_value() on the notice itself.
std::optional<std::string> noticeText(AppModel& model) {
    const auto& notice = *model.welcomeNotice();
    if (!notice || notice->kind() != AppModel::WelcomeNotice::Case::message) {
        return std::nullopt;
    }
    return notice->text();
}

class AppModelTest : public ::testing::Test {
protected:
    // The order matters: blocked calls are released first, then the workers are waited for, and
    // last the callbacks they posted are run. The model and the doubles are members of the
    // fixture, so they still exist while those callbacks run.
    void TearDown() override {
        session->releaseAll();
        provider->releaseAll();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    // The model over the scripted parts; `sendAnswer` is how every send ends.
    AppModel& makeModel(std::optional<SendStatus> sendAnswer = std::nullopt,
                        std::optional<WebOrigin> controlOrigin = std::nullopt) {
        // The store lives under the test's own folder, and its directory is made before the model
        // gets to use it.
        store = SendOutboxStore(folder / "SendOutbox");
        std::filesystem::create_directories(store->directory());
        AppEnvironment environment{
            .session = session,
            .send = SendEnvironment(*store, std::make_shared<ScriptedSender>(std::move(sendAnswer))),
            .waitingClients = provider,
            .reviewBrowser = std::make_shared<RecordingReviewBrowser>(),
            .homeDocument = &AppEnvironment::homeDocumentFor,
            .pageDocument = &AppEnvironment::pageDocumentFor,
            .agentDocument = &AppEnvironment::agentDocumentFor,
            .appVersion = "1.0 (1)",
            .dataSourceNotice = std::nullopt,
            .controlOrigin = std::move(controlOrigin),
            .webSessionOpener = WebSessionOpener(session),
            .clearWebData =
                [log = &log](std::move_only_function<void()> done) {
                    // Logged when the clearing is asked for. `done` is posted instead of called
                    // here, so the model gets its completion in a later turn of the main loop and
                    // not inside its own call.
                    log->add("web data cleared");
                    postToMainLoop(std::move(done));
                },
        };
        model = std::make_unique<AppModel>(std::move(environment), clock.clock(),
                                           std::make_unique<ManualTimer>(timer));
        // Connected after construction, so the phase the model starts in is not recorded: a
        // signed-out launch leaves just "welcome" in `phases`. The suffix reads waiting() at the
        // moment of the change, so "phase welcome (stopped)" shows that the waiting list had let
        // go of its computer before the welcome screen appeared.
        model->phase().changed().connect([this](const AppPhase& phase) {
            std::ostringstream text;
            text << phase;
            phases.push_back(text.str());
            log.add("phase " + text.str() + (model->waiting().computer() ? " (watching)" : " (stopped)"));
        });
        model->outbox().itemsChanged().connect([this](const std::vector<SendItem>& items) {
            // Only a change to an empty list is logged, so adding items leaves no event.
            if (items.empty()) {
                log.add("outbox cleared");
            }
        });
        model->outbox().computerChanged().connect([this](const std::optional<Computer>& computer) {
            // Detaching, which gives nullopt, is not logged. The count of "outbox attached" events
            // therefore tells how often a computer was announced.
            if (computer) {
                log.add("outbox attached " + computer->origin.host());
            }
        });
        return *model;
    }

    // Needs makeModel first, since that fills `store`. Saving before launch means the item is
    // already waiting when the outbox gets its computer.
    void addOutboxItem(const std::string& id) {
        const auto payload = folder / ("payload-" + id);
        writeFile(payload, "bytes of " + id);
        const auto draft = SendDraft::make(id, storedBox.origin.text(), "notes.txt", 8 + 32, std::string(64, '0'),
                                           SendDraft::Kind::file, Date{1'700'000'000});
        ASSERT_TRUE(store->save(draft, payload));
    }

    // Launches into the shell of `computer`.
    void launchSignedIn(const Computer& computer) {
        // Both answers are queued before start, so neither call has to wait. With nothing stored,
        // the shell can come only from the restore.
        session->giveStored(std::nullopt);
        session->giveRestore(OwnerSessionState::signedIn(computer));
        bool launched = false;
        model->start([&] { launched = true; });
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on.
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
        ASSERT_EQ(*model->phase(), AppPhase::shell(computer));
    }

    void launchSignedOut() {
        session->giveStored(std::nullopt);
        session->giveRestore(OwnerSessionState::signedOut());
        bool launched = false;
        model->start([&] { launched = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
        ASSERT_EQ(*model->phase(), AppPhase::welcome());
    }

    // Queue the result with giveSignIn first, otherwise the session holds the sign-in back and the
    // completion does not come. Returns whether it came.
    bool signIn() {
        bool done = false;
        model->signIn([&] { done = true; });
        return MainLoopPump::runUntil([&] { return done; });
    }

    // Members are destroyed in reverse order. The log comes first because the session and the
    // model's signal handlers refer to it, and the model comes last so that it goes before
    // everything it was built from.
    EventLog log;
    SendTestFolder folder;
    std::optional<SendOutboxStore> store;
    ManualClock clock{Date{1'800'000'000}};
    std::shared_ptr<ManualTimer::State> timer = std::make_shared<ManualTimer::State>();
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>(log);
    std::shared_ptr<ScriptedWaitingClients> provider = std::make_shared<ScriptedWaitingClients>();
    std::vector<std::string> phases;
    std::unique_ptr<AppModel> model;
};

TEST_F(AppModelTest, LaunchWithoutAStoredComputerShowsTheWelcomeScreen) {
    makeModel();
    launchSignedOut();
    // One entry also shows that the launch did not pass through a shell on its way.
    EXPECT_EQ(phases, std::vector<std::string>{"welcome"});
    EXPECT_EQ(*model->welcomeNotice(), std::nullopt);
    EXPECT_EQ(log.count("web data cleared"), 0u);
    EXPECT_EQ(provider->requestCount(), 0u);
}

TEST_F(AppModelTest, LaunchShowsTheStoredComputerAtOnceAndOnlyItsStatusChangesForTheSameOrigin) {
    makeModel();
    session->giveStored(storedBox);
    bool launched = false;
    model->start([&] { launched = true; });
    // The restore has not answered: the stored computer shows, checking.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model->phase()->isShell(); }));
    EXPECT_EQ(*model->phase(), AppPhase::shell(storedBox));
    EXPECT_EQ(model->outbox().computer(), storedBox);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return provider->requestCount() == 1; }));
    // A tab other than home serves as a marker: entering a shell anew would put it back to home,
    // as the launch into another origin shows, while a mere change of status must leave it alone.
    model->selectedTab().set(ShellTab::settings);

    session->giveRestore(OwnerSessionState::signedIn(runningBox));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
    EXPECT_EQ(*model->phase(), AppPhase::shell(runningBox));
    EXPECT_EQ(*model->selectedTab(), ShellTab::settings);
    // The status went from checking to running, yet the outbox was announced a single time, at the
    // first shell.
    EXPECT_EQ(log.count("outbox attached box.example"), 1u);
    // Runs what is still queued, so a second request caused by the restore would have been made
    // before the count is read.
    MainLoopPump::runPending();
    EXPECT_EQ(provider->requestCount(), 1u);
}

TEST_F(AppModelTest, LaunchSwitchesToTheRestoredComputerOfAnotherOrigin) {
    makeModel();
    session->giveStored(storedBox);
    session->giveRestore(OwnerSessionState::signedIn(otherBox));
    bool launched = false;
    model->start([&] { launched = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model->phase()->isShell(); }));
    // Not home, so that the reset to home checked below can be seen.
    model->selectedTab().set(ShellTab::agent);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));

    EXPECT_EQ(*model->phase(), AppPhase::shell(otherBox));
    EXPECT_EQ(*model->selectedTab(), ShellTab::home);
    EXPECT_EQ(model->outbox().computer(), otherBox);
    EXPECT_EQ(model->waiting().computer(), otherBox.origin);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return provider->requestCount() == 2; }));
    // Requests are numbered from 0: request 0 belongs to the first shell, request 1 to the
    // restored computer.
    EXPECT_EQ(provider->requestOrigin(1), otherBox.origin);
}

TEST_F(AppModelTest, LaunchIntoARefusalShowsTheShellThenTheWelcomeNoticeAndClearsWebData) {
    makeModel();
    session->giveStored(storedBox);
    session->giveRestore(OwnerSessionState::phoneRefused());
    bool launched = false;
    model->start([&] { launched = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));

    EXPECT_EQ(phases, (std::vector<std::string>{"shell(https://box.example/, checking)", "welcome"}));
    EXPECT_EQ(noticeText(*model), "This device is no longer signed in to your computer. Sign in again.");
    EXPECT_EQ(log.count("web data cleared"), 1u);
    EXPECT_EQ(model->outbox().computer(), std::nullopt);
    EXPECT_EQ(model->waiting().computer(), std::nullopt);
}

TEST_F(AppModelTest, ARestoreThatEndsAfterASignOutIsDropped) {
    makeModel();
    session->giveStored(storedBox);
    bool launched = false;
    model->start([&] { launched = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model->phase()->isShell(); }));
    // The restore is still blocked without an answer here, so the sign-out overtakes it.
    bool signedOut = false;
    model->signOut([&] { signedOut = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return signedOut; }));

    session->giveRestore(OwnerSessionState::signedIn(runningBox));
    // The late answer names a signed-in computer, but the model must stay on the welcome screen.
    // The launch completion still has to run even though its result is dropped.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(model->outbox().computer(), std::nullopt);
}

TEST_F(AppModelTest, EverySignInFailureEndsInItsNotice) {
    makeModel();
    launchSignedOut();
    // A nullopt notice means that no notice at all may be left, which the has_value() check below
    // confirms.
    struct Case {
        SignInFailure failure;
        std::optional<std::string> notice;
    };
    // A cancel after a failure leaves nothing: the earlier text goes when the
    // new sign-in starts.
    const std::vector<Case> cases{
        {SignInFailure::unavailable, "This build cannot sign in. Open your computer in a browser for now."},
        {SignInFailure::noComputer, "This account has no computer yet."},
        {SignInFailure::cancelled, std::nullopt},
        {SignInFailure::computerPending, "Your computer is still being set up. Sign in again when it is ready."},
        {SignInFailure::computerFailed, "Setup of your computer did not finish. Email support@velmora.app."},
        {SignInFailure::unsupportedComputer,
         "Your computer does not offer phone sign-in yet. Open it in a browser for now."},
        {SignInFailure::computerUnreachable, "Your computer did not answer. Try again in a few minutes."},
        {SignInFailure::denied, "This device was not approved."},
        {SignInFailure::failed, "Sign-in did not finish. Try again."},
        {SignInFailure::keyringLocked, "Sign-in did not finish because your keyring is locked."},
        {SignInFailure::keyringUnavailable, "Sign-in did not finish because no keyring answered."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toText(c.failure));
        std::vector<bool> signingIn;
        // The connection must end with its round, because the handler writes to a vector that is
        // local to it. One true and one false then show that the flag rose and fell once.
        auto watch = model->isSigningIn().changed().connect([&](bool value) { signingIn.push_back(value); });
        session->giveSignIn(std::unexpected(c.failure));
        ASSERT_TRUE(signIn());
        watch.disconnect();
        EXPECT_EQ(noticeText(*model), c.notice);
        EXPECT_EQ(model->welcomeNotice()->has_value(), c.notice.has_value());
        EXPECT_EQ(signingIn, (std::vector<bool>{true, false}));
        EXPECT_EQ(*model->phase(), AppPhase::welcome());
    }
}

TEST_F(AppModelTest, ACancelledSignInKeepsOnlyTheUnavailableNotice) {
    makeModel(std::nullopt, WebOrigin::parse("https://control.example"));
    launchSignedOut();
    // Set by hand, because a cancelled sign-in must keep this kind of notice, whereas it drops an
    // ordinary message.
    model->welcomeNotice().set(AppModel::WelcomeNotice::phoneSignInUnavailable());
    EXPECT_EQ(model->signInGuidanceURL(), Url::parse("https://control.example/login"));

    session->giveSignIn(std::unexpected(SignInFailure::cancelled));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(model->welcomeNotice()->has_value());
    EXPECT_EQ((*model->welcomeNotice())->kind(), AppModel::WelcomeNotice::Case::phoneSignInUnavailable);

    // A real failure puts its own message in place of the unavailable notice, and the guidance
    // address goes with it.
    session->giveSignIn(std::unexpected(SignInFailure::denied));
    ASSERT_TRUE(signIn());
    EXPECT_EQ(model->signInGuidanceURL(), std::nullopt);
}

TEST_F(AppModelTest, TheGuidanceAddressNeedsAControlOrigin) {
    makeModel();
    model->welcomeNotice().set(AppModel::WelcomeNotice::phoneSignInUnavailable());
    EXPECT_EQ(model->signInGuidanceURL(), std::nullopt);
}

TEST_F(AppModelTest, TheWelcomeNoticeAnnouncesEverySet) {
    makeModel();
    int announced = 0;
    model->welcomeNotice().changed().connect([&](const auto&) { ++announced; });
    // The same state is applied twice, and the second must be announced too even though the notice
    // is equal. The count is read without pumping, so the announcement has to happen inside apply.
    model->apply(OwnerSessionState::phoneRefused());
    model->apply(OwnerSessionState::phoneRefused());
    EXPECT_EQ(announced, 2);
}

TEST_F(AppModelTest, SignInSucceedsOnlyFromAnIdleWelcomeScreen) {
    makeModel();
    // Launching: nothing.
    model->signIn();
    session->giveStored(std::nullopt);
    session->giveRestore(OwnerSessionState::signedOut());
    bool launched = false;
    model->start([&] { launched = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return launched; }));

    // A second sign-in while the first waits does nothing.
    bool done = false;
    model->signIn([&] { done = true; });
    model->signIn();
    // True before the loop is pumped, so the flag is set within signIn itself. That is what lets
    // the second call be turned away at once.
    EXPECT_TRUE(*model->isSigningIn());
    session->giveSignIn(runningBox);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
    EXPECT_EQ(*model->phase(), AppPhase::shell(runningBox));
    EXPECT_EQ(model->outbox().computer(), runningBox);
    EXPECT_EQ(model->waiting().computer(), runningBox.origin);

    // In the shell: nothing.
    model->signIn();
    MainLoopPump::runPending();
    // Four calls were made: while launching, from the idle welcome screen, during that sign-in and
    // in the shell. Just the second reached the session.
    EXPECT_EQ(log.count("signIn"), 1u);
}

TEST_F(AppModelTest, SignOutStopsWaitingShowsWelcomeThenSignsOutClearsTheOutboxAndWebData) {
    makeModel();
    addOutboxItem(std::string(32, 'a'));
    launchSignedIn(runningBox);
    ASSERT_EQ(store->items().size(), 1u);

    // Keeps the session's signOut from returning after it has called `proceeding`, so the welcome
    // screen can be checked before the sign-out is complete.
    session->holdSignOuts(true);
    bool signedOut = false;
    model->signOut([&] { signedOut = true; });
    EXPECT_TRUE(*model->isSigningOut());
    // The welcome screen shows while the computer is still being told.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model->phase() == AppPhase::welcome(); }));
    EXPECT_EQ(log.count("session signed out"), 0u);
    // Until the web data are cleared the welcome screen cannot sign in.
    model->signIn();
    // A second sign-out during the first must be ignored; the count of "session signed out" at the
    // end stays at 1.
    model->signOut();
    session->holdSignOuts(false);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return signedOut; }));
    EXPECT_FALSE(*model->isSigningOut());

    // The items go only once the session has signed out.
    auto events = log.events();
    // The launch went straight into the shell, so this is the first welcome phase in the log.
    // Comparing from there to the end pins the order and also rules out extra events.
    const auto first = std::ranges::find(events, "phase welcome (stopped)");
    ASSERT_NE(first, events.end());
    EXPECT_EQ(std::vector<std::string>(first, events.end()),
              (std::vector<std::string>{"phase welcome (stopped)", "session signed out", "outbox cleared",
                                        "web data cleared"}));
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(model->waiting().computer(), std::nullopt);
    EXPECT_EQ(log.count("signIn"), 0u);
    // A sign-out the owner asks for may prompt to unlock the keyring, unlike the one that follows
    // a refused send.
    EXPECT_EQ(log.count("no unlock prompt"), 0u);

    // In the welcome screen: nothing.
    model->signOut();
    MainLoopPump::runPending();
    EXPECT_EQ(log.count("session signed out"), 1u);
}

TEST_F(AppModelTest, ASignOutTheKeyringStopsKeepsTheShellAsItWasAndSaysWhy) {
    makeModel();
    addOutboxItem(std::string(32, 'c'));
    launchSignedIn(runningBox);
    const auto phasesBefore = phases.size();

    for (auto [failure, text] : {std::pair{SignOutFailure::keyringLocked,
                                           "Sign-out did not finish because your keyring is locked."},
                                 std::pair{SignOutFailure::keyringUnavailable,
                                           "Sign-out did not finish because no keyring answered."}}) {
        SCOPED_TRACE(toText(failure));
        // Set back in each round. Otherwise the second failure would find the settings tab already
        // chosen by the first, and the check below would prove nothing.
        model->selectedTab().set(ShellTab::home);
        session->failSignOut(failure);
        bool ended = false;
        model->signOut([&] { ended = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended; }));

        EXPECT_EQ(*model->signOutNotice(), std::optional<std::string>(text));
        EXPECT_EQ(*model->selectedTab(), ShellTab::settings) << "where the notice and Sign Out are";
        EXPECT_FALSE(*model->isSigningOut());
        EXPECT_EQ(*model->phase(), AppPhase::shell(runningBox));
        EXPECT_EQ(phases.size(), phasesBefore) << "the shell never left";
        EXPECT_EQ(store->items().size(), 1u);
        EXPECT_EQ(model->outbox().computer(), runningBox);
        EXPECT_EQ(model->waiting().computer(), runningBox.origin);
        EXPECT_EQ(log.count("web data cleared"), 0u);
    }

    // The next sign-out that goes through takes the notice away with the shell.
    bool signedOut = false;
    model->signOut([&] { signedOut = true; });
    // Checked before pumping, so the old notice has to go as soon as the new sign-out starts and
    // not when it ends.
    EXPECT_EQ(*model->signOutNotice(), std::nullopt);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return signedOut; }));
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_TRUE(store->items().empty());
}

TEST_F(AppModelTest, ASendFindingThisDeviceSignedOutSignsOutWhileTheShellShows) {
    makeModel(SendStatus::failed(SendFailure::signedOut()));
    addOutboxItem(std::string(32, 'b'));
    launchSignedIn(runningBox);

    // This sign-out is started by the model, so there is no completion to wait for. Clearing the
    // web data is its last logged step and stands in for one.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return log.count("web data cleared") == 1; }));
    MainLoopPump::runPending();
    EXPECT_EQ(*model->phase(), AppPhase::welcome());
    EXPECT_EQ(noticeText(*model), "This device was signed out of your computer. Sign in to send what is waiting.");
    EXPECT_EQ(log.count("session signed out"), 1u);
    EXPECT_EQ(log.count("no unlock prompt"), 1u) << "the computer refused: nobody is asked to unlock";
    // The item stays for the next sign-in.
    ASSERT_EQ(store->items().size(), 1u);

    // Out of the shell the handler does nothing.
    model->welcomeNotice().set(std::nullopt);
    model->outbox().onSignedOut();
    MainLoopPump::runPending();
    // Lets the remaining workers finish and runs their callbacks before the counts are read, so
    // that a second sign-out begun by mistake would have shown up by then.
    provider->releaseAll();
    EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();
    EXPECT_EQ(log.count("session signed out"), 1u);
    EXPECT_EQ(log.count("web data cleared"), 1u);
    EXPECT_EQ(*model->welcomeNotice(), std::nullopt);
}

}  // namespace
