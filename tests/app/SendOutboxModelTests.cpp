// The outbox model on the real main loop, with a real outbox in a private
// folder and a sender whose every answer the test hands out.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/models/SendOutboxModel.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each send waits until the test answers it or its stop token is set; each
// destination question waits for the test's answer for that origin.
class FakeSender final : public ComputerSending {
public:
    // What one send call was given, copied on entry so that a test can look at it while the call
    // is still waiting.
    struct Send {
        std::string id;
        std::filesystem::path payload;
        std::string to;
    };

    // Waits for an entry under the computer's origin. An entry holding nullopt also ends the wait
    // and means that the computer gave no answer, whereas a stop or a release without an entry
    // returns nullopt from the lookup below.
    std::optional<SendDestination> destination(const WebOrigin& computer, std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return released_ || destinations_.contains(computer.text()); });
        const auto answer = destinations_.find(computer.text());
        if (answer == destinations_.end()) return std::nullopt;
        auto destination = answer->second;
        // An answer serves one question. A later question for the same origin waits again, which
        // the destination test relies on when it counts the workers left.
        destinations_.erase(answer);
        return destination;
    }

    // Records the call before waiting, so a test can see that a send has begun while its outcome
    // is still open. Answers are not tied to an id: they are taken in the order given by whichever
    // send is waiting, which is enough while the model sends one item at a time.
    SendStatus send(const SendDraft& draft, const std::filesystem::path& payload, const WebOrigin& to,
                    std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        sends_.push_back({draft.operationID, payload, to.text()});
        ++inFlight_;
        changed_.wait(lock, stop, [&] { return released_ || !answers_.empty(); });
        --inFlight_;
        // Tests the queue rather than the stop token: an answer already queued wins over a stop,
        // and a call let go by releaseAll without an answer counts as stopped too.
        if (answers_.empty()) {
            ++stopped_;
            // A failure the model would normally record. The detach tests expect the item to
            // remain saved, which shows that the model drops the result of a stopped send.
            return SendStatus::failed(SendFailure::unreachable());
        }
        auto status = answers_.front();
        answers_.pop_front();
        return status;
    }

    WithdrawOutcome withdraw(const SendDraft& draft, const WebOrigin& from, std::stop_token) const override {
        std::lock_guard lock(mutex_);
        withdrawals_.push_back(draft.operationID + " from " + from.text());
        return WithdrawOutcome::done;
    }

    // May be called before a send is waiting; the answer stays queued until one takes it.
    void answerSend(SendStatus status) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(status));
        // Sends and destination questions wait on the same condition, so waking just one waiter
        // could pick one whose condition is still false and leave the right one asleep.
        changed_.notify_all();
    }
    void answerDestination(const WebOrigin& computer, std::optional<SendDestination> destination) {
        std::lock_guard lock(mutex_);
        destinations_[computer.text()] = std::move(destination);
        changed_.notify_all();
    }
    // Lets every waiting call return.
    void releaseAll() {
        std::lock_guard lock(mutex_);
        // Stays set, so calls that begin after the release return without waiting as well.
        released_ = true;
        changed_.notify_all();
    }

    std::vector<Send> sends() const {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    std::vector<std::string> sentIDs() const {
        std::vector<std::string> ids;
        // Takes the lock through sends(). Locking here as well would block forever, since
        // std::mutex is not recursive.
        for (const auto& send : sends()) ids.push_back(send.id);
        return ids;
    }
    int inFlight() const {
        std::lock_guard lock(mutex_);
        return inFlight_;
    }
    int stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    std::vector<std::string> withdrawals() const {
        std::lock_guard lock(mutex_);
        return withdrawals_;
    }

private:
    // The interface's methods are const, yet they record and consume, so the state they change has
    // to be mutable. Workers and the test thread share it under this mutex.
    mutable std::mutex mutex_;
    // The _any variant is needed because its wait accepts a stop token, which
    // std::condition_variable does not.
    mutable std::condition_variable_any changed_;
    mutable std::vector<Send> sends_;
    mutable std::deque<SendStatus> answers_;
    mutable std::map<std::string, std::optional<SendDestination>> destinations_;
    mutable std::vector<std::string> withdrawals_;
    mutable int inFlight_ = 0;
    mutable int stopped_ = 0;
    bool released_ = false;
};

std::string idOf(char letter) { return std::string(32, letter); }

Computer computerAt(const std::string& origin) {
    // The parse result is used unchecked, so the text must be a valid origin.
    return Computer(*WebOrigin::parse(origin), "owner@example.com", Computer::Status::running);
}

const SendStatus received = SendStatus::received(SentThing{"thing-1", "Notes"});

class SendOutboxModelTest : public ::testing::Test {
protected:
    // Runs while the model, store and sender still exist. Waiting calls are let go first, or the
    // workers would not finish; then the results they posted are run, so that none is left to
    // reach a destroyed fixture.
    void TearDown() override {
        sender->releaseAll();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    // An item as the share tool saves it, then given `status`.
    void addItem(const std::string& id, double savedAt, const SendStatus& status = SendStatus::saved()) {
        const auto payload = folder / ("payload-" + id);
        writeFile(payload, "bytes of " + id);
        // The size matches the file just written: "bytes of " has 9 characters and the id 32,
        // together 41.
        const auto draft = SendDraft::make(id, computer.origin.text(), "notes.txt", 9 + 32, std::string(64, '0'),
                                           SendDraft::Kind::file, Date{savedAt});
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(store.save(draft, payload));
        if (status != SendStatus::saved()) store.setStatus(status, id);
    }
    // Reads the store, not the model's list, so it tells what was really recorded. An id that is
    // not stored gives nullopt rather than a status.
    std::optional<SendStatus> statusOf(const std::string& id) const {
        for (const auto& item : store.items()) {
            if (item.id() == id) return item.status;
        }
        return std::nullopt;
    }
    std::vector<std::string> storedIDs() const {
        std::vector<std::string> ids;
        for (const auto& item : store.items()) ids.push_back(item.id());
        return ids;
    }
    // The model's own list, compared with storedIDs to show that the two agree after a change.
    std::vector<std::string> modelIDs() const {
        std::vector<std::string> ids;
        for (const auto& item : model.items()) ids.push_back(item.id());
        return ids;
    }
    // The count is the total since the fixture began, not since the last call. It also asks for a
    // send still in flight, so the caller can act while that send waits.
    bool sendsStarted(std::size_t count) {
        return MainLoopPump::runUntil([&] { return sender->sends().size() >= count && sender->inFlight() > 0; });
    }
    bool runEnded() {
        return MainLoopPump::runUntil([&] { return !model.isRunning(); });
    }
    // Lets every posted step and delivered result run that is under way.
    void settle() {
        // Either condition is enough, so this can return with a send still held if no run is under
        // way. The pump afterwards runs what was posted last.
        EXPECT_TRUE(MainLoopPump::runUntil([&] {
            MainLoopPump::runPending();
            return sender->inFlight() == 0 || !model.isRunning();
        }));
        MainLoopPump::runPending();
    }

    // Order matters from here on: the store needs the folder, and the model needs the store and
    // the sender.
    SendTestFolder folder;
    SendOutboxStore store{folder / "SendOutbox"};
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    Computer computer = computerAt("https://box.example");
    // Taken once and handed to the model as its clock, so tests can set file times relative to
    // exactly the time the model sees.
    Date now = Date::now();
    SendOutboxModel model{SendEnvironment(store, sender), [this] { return now; }};
};

TEST_F(SendOutboxModelTest, SendsWaitingItemsOldestFirstOneAtATimeAndRecordsEachOutcome) {
    // Added newest first, so that insertion order cannot pass for age order. The received and
    // refused items are older than both and must still be skipped.
    addItem(idOf('b'), 200);
    addItem(idOf('a'), 100);
    addItem(idOf('c'), 50, received);
    addItem(idOf('d'), 60, SendStatus::failed(SendFailure::refused("too big")));
    int runsStarted = 0;
    // The signal also fires when a run ends, with no stop source; adding has_value counts starts
    // alone.
    model.runChanged().connect([&](const std::optional<std::stop_source>& run) { runsStarted += run.has_value(); });
    int sheetOpened = 0;
    model.isPresentedChanged().connect([&](bool shown) { sheetOpened += shown; });

    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));
    EXPECT_EQ(model.sendingID(), idOf('a'));
    ASSERT_EQ(sender->sends().size(), 1u);
    // The path lies inside the store, not where addItem wrote the file: the sender is given the
    // outbox's own copy.
    EXPECT_EQ(sender->sends()[0].payload, store.directory() / "items" / idOf('a') / "payload");
    EXPECT_EQ(sender->sends()[0].to, "https://box.example");

    // Asked again while sending: only marked, never a second send at once.
    model.start();
    // Two requests come during one run, yet the count below is two runs in all: the first from
    // attach and one more from the mark. The mark is a flag, not a queue of requests.
    model.refresh();
    EXPECT_TRUE(model.runAgain());
    EXPECT_EQ(sender->inFlight(), 1);

    sender->answerSend(received);
    ASSERT_TRUE(sendsStarted(2));
    EXPECT_EQ(model.sendingID(), idOf('b'));
    EXPECT_EQ(statusOf(idOf('a')), received);
    sender->answerSend(SendStatus::failed(SendFailure::unreachable()));
    // Waits for the mark to be down as well, since a run that has ended with the mark still up is
    // to be followed by another.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !model.isRunning() && !model.runAgain(); }));
    MainLoopPump::runPending();

    // The mark made one more run, which found nothing untried.
    EXPECT_EQ(runsStarted, 2);
    EXPECT_THAT(sender->sentIDs(), ElementsAre(idOf('a'), idOf('b')));
    EXPECT_EQ(statusOf(idOf('b')), SendStatus::failed(SendFailure::unreachable()));
    EXPECT_EQ(statusOf(idOf('d')), SendStatus::failed(SendFailure::refused("too big")));
    EXPECT_EQ(model.sendingID(), std::nullopt);
    EXPECT_EQ(model.items(), store.items());
    EXPECT_EQ(sheetOpened, 1);

    // An unreachable item waits for the next activation.
    model.start();
    // A plain start leaves the unreachable item alone, so the count stays at two. The refresh that
    // follows makes it eligible again and brings the third send.
    EXPECT_TRUE(runEnded());
    EXPECT_EQ(sender->sends().size(), 2u);
    model.refresh();
    ASSERT_TRUE(sendsStarted(3));
    EXPECT_EQ(sender->sends()[2].id, idOf('b'));
}

TEST_F(SendOutboxModelTest, AnItemAddedDuringARunGoesWithItAndOpensTheSheetAgain) {
    addItem(idOf('a'), 100);
    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));
    // Closes the sheet while the send is still waiting, so that its being open later can only come
    // from the new item.
    model.close();
    EXPECT_FALSE(model.isPresented());

    // Goes straight into the store without telling the model. The run must therefore read the
    // store again after the first outcome instead of working from a list made at its start.
    addItem(idOf('e'), 300);
    sender->answerSend(received);
    ASSERT_TRUE(sendsStarted(2));
    EXPECT_EQ(sender->sends()[1].id, idOf('e'));
    EXPECT_TRUE(model.isPresented());
    EXPECT_TRUE(model.announced().contains(idOf('e')));
}

TEST_F(SendOutboxModelTest, DetachStopsTheSendInFlightAndRecordsNothingForIt) {
    addItem(idOf('a'), 100);
    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));
    // No destination question has been answered, so what is stored here is the provisional one
    // written by attach.
    ASSERT_TRUE(store.destination());

    // False keeps the items and drops the stored destination; true, used for sign-out in a later
    // test, clears the items as well.
    model.detach(false);
    EXPECT_FALSE(model.computer());
    EXPECT_FALSE(model.isPresented());
    EXPECT_FALSE(store.destination());
    EXPECT_TRUE(model.isRunning()) << "the run keeps its place until its send returns";
    // Shows that the send ended through its stop token, as no answer was queued for it.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return sender->stopped() == 1; }));
    EXPECT_TRUE(runEnded());
    settle();

    EXPECT_EQ(statusOf(idOf('a')), SendStatus::saved());
    EXPECT_EQ(model.sendingID(), std::nullopt);
    EXPECT_THAT(modelIDs(), ElementsAre(idOf('a')));
    EXPECT_EQ(sender->sends().size(), 1u);
}

TEST_F(SendOutboxModelTest, AnAttachWhileTheStoppedRunWaitsOnlyMarksItAndSendingResumesAtTheNextStart) {
    addItem(idOf('a'), 100);
    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));

    model.detach(false);
    model.attach(computer);
    // The stopped run still holds its place, so this attach cannot start another. The mark it
    // leaves is not turned into a send when the old run ends, which is why the count stays at one
    // until the refresh.
    EXPECT_TRUE(model.runAgain());
    EXPECT_TRUE(runEnded());
    settle();
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(sender->sends().size(), 1u);
    EXPECT_EQ(statusOf(idOf('a')), SendStatus::saved());

    model.refresh();
    ASSERT_TRUE(sendsStarted(2));
    EXPECT_EQ(sender->sends()[1].id, idOf('a'));
}

TEST_F(SendOutboxModelTest, SignedOutEndsTheRunOnceAndTheItemGoesAgainAfterTheNextAttach) {
    addItem(idOf('a'), 100);
    addItem(idOf('b'), 200);
    int calls = 0;
    std::optional<SendStatus> recordedAtCall;
    model.onSignedOut = [&] {
        ++calls;
        // Reads the store from inside the callback, which proves that the failure is recorded
        // before the callback runs and not after it.
        recordedAtCall = statusOf(idOf('a'));
    };

    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));
    model.start();  // a run-again mark that must not restart the run
    sender->answerSend(SendStatus::failed(SendFailure::signedOut()));
    ASSERT_TRUE(runEnded());
    settle();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(recordedAtCall, SendStatus::failed(SendFailure::signedOut()));
    EXPECT_FALSE(model.runAgain());
    EXPECT_FALSE(model.isRunning());
    EXPECT_THAT(sender->sentIDs(), ElementsAre(idOf('a')));
    // The second item was waiting but was not tried: being signed out ends the whole run, not just
    // the one send.
    EXPECT_EQ(statusOf(idOf('b')), SendStatus::saved());

    model.detach(false);
    model.attach(computer);
    // Attach itself turns the signed-out item back to saved, before the main loop is pumped. Being
    // older, it is then sent ahead of the second item.
    EXPECT_EQ(statusOf(idOf('a')), SendStatus::saved());
    ASSERT_TRUE(sendsStarted(2));
    EXPECT_EQ(sender->sends()[1].id, idOf('a'));
}

TEST_F(SendOutboxModelTest, AttachWritesTheProvisionalDestinationOnlyWhenNoneIsStoredForThatOrigin) {
    // Differs from the provisional value in both arguments after the origin, so equality shows
    // plainly which of the two was kept.
    const auto answered = SendDestination::make(computer.origin, false, 1000);
    // The size is 64 * 1024 * 1024, which attach writes until the computer has said what it takes.
    const auto provisional = SendDestination::make(computer.origin, true, 67108864);
    const auto otherOrigin = SendDestination::make(*WebOrigin::parse("https://other.example"), true, 5000);
    struct Case {
        const char* name;
        std::optional<SendDestination> stored;
        SendDestination expected;
    };
    for (const auto& [name, stored, expected] : {Case{"none stored", std::nullopt, provisional},
                                                 Case{"same origin", answered, answered},
                                                 Case{"other origin", otherOrigin, provisional}}) {
        SCOPED_TRACE(name);
        store.setDestination(stored);
        model.attach(computer);
        // Checked without pumping the main loop, so attach must write the destination before it
        // returns.
        EXPECT_EQ(store.destination(), expected);
        // Also clears the stored destination, and each pass then sets its own, so no case inherits
        // from the one before.
        model.detach(false);
    }
}

TEST_F(SendOutboxModelTest, TheComputersDestinationIsStoredOnlyWhileItIsStillAttached) {
    const auto answered = SendDestination::make(computer.origin, true, 2048);
    model.attach(computer);
    sender->answerDestination(computer.origin, answered);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return store.destination() == answered; }));

    // No answer keeps the provisional destination.
    const auto other = computerAt("https://other.example");
    model.detach(false);
    model.attach(other);
    sender->answerDestination(other.origin, std::nullopt);
    const auto provisional = SendDestination::make(other.origin, true, 67108864);
    // With no answer the store does not change, so there is no new value to wait for. The end of
    // the workers, followed by a pump, shows that the empty result has been handled.
    EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();
    EXPECT_EQ(store.destination(), provisional);

    // An answer for a computer no longer attached is dropped.
    const auto third = computerAt("https://third.example");
    model.attach(third);
    model.detach(false);
    model.attach(other);
    sender->answerDestination(third.origin, SendDestination::make(third.origin, true, 1));
    // One worker is expected to remain: the second attach to this computer asks again, its earlier
    // answer is used up, and that question stays open until TearDown.
    EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 1; }));
    MainLoopPump::runPending();
    EXPECT_EQ(store.destination(), provisional);
}

TEST_F(SendOutboxModelTest, AttachClearsOldStagingLeftoversAndSignOutClearsEverything) {
    const auto outbox = folder / "SendOutbox";
    writeFile(outbox / "incoming-old", "x");
    // An hour old is cleared and a minute old is kept. The age limit lies somewhere between, and
    // this test does not fix it more closely.
    setModificationTime(outbox / "incoming-old", now.secondsSince1970 - 3600);
    writeFile(outbox / "incoming-new", "x");
    setModificationTime(outbox / "incoming-new", now.secondsSince1970 - 60);
    addItem(idOf('a'), 100, received);
    addItem(idOf('b'), 200, SendStatus::failed(SendFailure::damaged()));

    model.attach(computer);
    EXPECT_FALSE(std::filesystem::exists(outbox / "incoming-old"));
    EXPECT_TRUE(std::filesystem::exists(outbox / "incoming-new"));

    // Signing out goes further than attach: it removes the minute-old leftover too, along with
    // items of any status.
    model.detach(true);
    EXPECT_THAT(storedIDs(), IsEmpty());
    EXPECT_THAT(model.items(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(outbox / "incoming-new"));
    EXPECT_FALSE(store.destination());
}

TEST_F(SendOutboxModelTest, TheSheetOpensOnceForEachItemSeenWhileAttachedAndCloseDropsReceivedItems) {
    // None of the three is waiting to be sent, so the run after attach ends without a send and the
    // sheet can be tested by itself.
    addItem(idOf('a'), 100, received);
    addItem(idOf('b'), 200, SendStatus::failed(SendFailure::damaged()));
    addItem(idOf('c'), 300, SendStatus::failed(SendFailure::unsupported()));

    // Detached, the items show but nothing is announced.
    model.reload();
    EXPECT_THAT(modelIDs(), ElementsAre(idOf('a'), idOf('b'), idOf('c')));
    EXPECT_FALSE(model.isPresented());
    // Two of three: the received item is not counted, while failed ones are, including those that
    // cannot be retried.
    EXPECT_EQ(model.waitingCount(), 2);

    model.attach(computer);
    EXPECT_TRUE(model.isPresented());
    EXPECT_TRUE(runEnded());
    EXPECT_THAT(sender->sends(), IsEmpty());

    model.close();
    EXPECT_FALSE(model.isPresented());
    // Close removes received items from the store itself, not just from the list shown.
    EXPECT_THAT(storedIDs(), ElementsAre(idOf('b'), idOf('c')));
    EXPECT_THAT(modelIDs(), ElementsAre(idOf('b'), idOf('c')));

    // Seen already: no reopening until a new id turns up.
    model.refresh();
    EXPECT_FALSE(model.isPresented());
    addItem(idOf('d'), 400, SendStatus::failed(SendFailure::otherComputer()));
    model.refresh();
    EXPECT_TRUE(model.isPresented());
    model.close();

    // Every present item opens it again after a detach and attach.
    model.detach(false);
    // Detach forgets which ids were announced, so the same items count as new at the next attach.
    EXPECT_THAT(model.announced(), IsEmpty());
    model.attach(computer);
    EXPECT_TRUE(model.isPresented());
    EXPECT_EQ(model.waitingCount(), 3);
}

TEST_F(SendOutboxModelTest, RemoveSparesTheItemBeingSentAndWithdrawsOnlyWhatReachedTheComputer) {
    // One item for each outcome: the first is in flight and must stay, the second is saved and
    // goes without a withdrawal, and the third has failed and is withdrawn as well as removed.
    addItem(idOf('a'), 100);
    addItem(idOf('b'), 200);
    addItem(idOf('c'), 300, SendStatus::failed(SendFailure::damaged()));
    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));

    model.remove(idOf('a'));
    model.remove(idOf('b'));
    model.remove(idOf('c'));
    EXPECT_THAT(storedIDs(), ElementsAre(idOf('a')));
    EXPECT_THAT(modelIDs(), ElementsAre(idOf('a')));
    // The removals are visible at once, but the withdrawal runs on a worker, so the test has to
    // wait for it.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !sender->withdrawals().empty(); }));
    EXPECT_THAT(sender->withdrawals(), ElementsAre(idOf('c') + " from https://box.example"));
}

TEST_F(SendOutboxModelTest, RetryOfAnUnconfirmedItemClearsItsSenderAndSendsItAgain) {
    addItem(idOf('a'), 100);
    // Older than the other item, yet not sent first: an unconfirmed item is passed over until it
    // is retried.
    addItem(idOf('u'), 50, SendStatus::failed(SendFailure::unconfirmed()));
    ASSERT_TRUE(store.setSender("another-device", idOf('u')));
    model.attach(computer);
    ASSERT_TRUE(sendsStarted(1));
    EXPECT_EQ(sender->sends()[0].id, idOf('a'));

    model.retry(idOf('u'));
    // The remembered sender has to go together with the failure, so that the item counts as not
    // yet sent by anyone. The retry joins the run under way, and the item follows once the first
    // is answered.
    EXPECT_EQ(store.sender(idOf('u')), std::nullopt);
    EXPECT_EQ(statusOf(idOf('u')), SendStatus::saved());
    sender->answerSend(received);
    ASSERT_TRUE(sendsStarted(2));
    EXPECT_EQ(sender->sends()[1].id, idOf('u'));
}

TEST(SendOutboxModelWithoutSending, AttachOnlyRemembersTheComputerAndNothingTouchesAnOutbox) {
    // Without an environment there is no store or sender, so the calls below must return without
    // needing either.
    SendOutboxModel model(std::nullopt);
    const auto computer = computerAt("https://box.example");
    model.attach(computer);
    model.refresh();
    model.retry(idOf('a'));
    model.remove(idOf('a'));
    model.close();
    MainLoopPump::runPending();

    EXPECT_EQ(model.computer(), computer);
    EXPECT_FALSE(model.send());
    EXPECT_FALSE(model.isRunning());
    EXPECT_THAT(model.items(), IsEmpty());
    EXPECT_EQ(model.waitingCount(), 0);
    EXPECT_FALSE(model.isPresented());
    // Not even the destination question that attach normally asks was started.
    EXPECT_EQ(MainLoopTask::runningWorkers(), 0u);
}

}  // namespace
