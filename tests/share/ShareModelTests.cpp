/*
 * Follows a share from load() to its end: an item is staged by a worker thread, its result comes
 * back as a job for the main thread, and send() or close() then saves or deletes it. MainQueue
 * stands where the main loop would be, so a test decides when a result arrives, and StepGate can
 * stop the worker in the middle of its copy. The fixture's store looks at the same outbox as the
 * model, which lets the tests check phases, saved items and leftover files against each other.
 */
#include "VelmoraShareExtension/core/ShareModel.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/send/SharedItemProvider.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "tests/domain/SendTestFolder.h"

namespace velmora {
namespace {

// Used for the fixture's store and for the models alike; with different groups they would look at
// different outboxes.
constexpr const char* group = "velmora-share-test";
using Case = ShareModel::Phase::Case;

// The main thread's queue: jobs wait until the test runs them.
class MainQueue {
public:
    // The returned function may be called from the worker thread. It points back to this queue, so
    // the queue must outlive whatever can still post to it.
    ShareModel::PostToMain poster() {
        return [this](std::move_only_function<void()> job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            posted_.notify_all();
        };
    }
    // Waits for the next job (the worker posts exactly one per load) and runs it.
    void runNext() {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // Has no time limit: calling runNext() when no load is under way would hang the test.
            posted_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run after the lock is let go, because a job that posts again or asks for pending() would
        // otherwise lock the same mutex twice.
        job();
    }
    void runPending() {
        // Takes the jobs queued so far in one swap and runs them unlocked. It does not wait, and a
        // job posted meanwhile stays for the next call.
        std::deque<std::move_only_function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::move_only_function<void()>> jobs_;
};

// Holds the worker at a chosen step of staging until the test lets it go.
class StepGate {
public:
    explicit StepGate(std::string step) : step_(std::move(step)) {}
    // The observer keeps a pointer to the gate, so the gate must outlive the model that is given
    // it.
    SendStepObserver observer() {
        return [this](std::string_view name) {
            // Other steps pass straight through without taking the lock.
            if (name != step_) return;
            std::unique_lock lock(mutex_);
            // Announced before the wait. The wait gives up the mutex, and that is what lets
            // waitUntilReached() and release() go on.
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    // Returns at once if the worker got there first, since reached_ stays set.
    void waitUntilReached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    // Also lasts: if the same step comes again, it is no longer held.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string step_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

class ShareModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // Opened only after XDG_DATA_HOME points into the test's folder, to keep the outbox away
        // from the user's real data.
        auto made = SendOutboxStore::forAppGroup(group);
        ASSERT_TRUE(made);
        store.emplace(*made);
    }

    // The origin has a port, but the phases are expected to name just the host, computer.example.
    void saveDestination(bool receivesFiles, std::int64_t maxBytes = SendDestination::standardMaxBytes) {
        store->setDestination(
            SendDestination::make(*WebOrigin::parse("https://computer.example:8443"), receivesFiles, maxBytes));
    }

    std::filesystem::path sharedFile(const std::string& name, const std::string& bytes) {
        const auto file = data / ("shared/" + name);
        writeFile(file, bytes);
        return file;
    }

    std::unique_ptr<ShareModel> makeModel(SendStepObserver observer = {}) {
        // A fixed clock, so results do not depend on the time of the run.
        auto model = std::make_unique<ShareModel>(group, queue.poster(), [] { return Date{1'800'000'000}; },
                                                  std::move(observer));
        // Records each call with its value, so a test can tell "not finished" from "finished
        // without saving" and notice a second call.
        model->setFinish([this](bool saved) { finished.push_back(saved); });
        return model;
    }

    // Staging leftovers in the outbox folder.
    std::set<std::string> scratchEntries() const {
        std::set<std::string> scratch;
        for (const auto& name : entryNames(store->directory())) {
            // Files still being staged are known by these two prefixes; saved items and other
            // entries are left out.
            if (name.starts_with("incoming-") || name.starts_with("staging-")) scratch.insert(name);
        }
        return scratch;
    }

    SendTestFolder data;
    std::optional<SendOutboxStore> store;
    // A member of the fixture, while the models are locals of the tests, so the queue outlives the
    // models that post to it.
    MainQueue queue;
    std::vector<bool> finished;
};

TEST_F(ShareModelTest, TurnsTheShareAwayBeforeReadingTheItem) {
    const auto file = sharedFile("report.pdf", "%PDF-1.7 report");
    const struct {
        const char* name;
        std::optional<std::string> appGroup;
        std::optional<bool> receivesFiles;  // none: no saved destination
        std::string message;
    } cases[] = {
        {"no shared container", std::nullopt, true, ShareModel::cannotTakeSharedItemsMessage},
        {"group not a plain name", std::string("../elsewhere"), true, ShareModel::cannotTakeSharedItemsMessage},
        {"nobody signed in", group, std::nullopt, ShareModel::signInFirstMessage},
        {"computer takes no files", group, false,
         "computer.example cannot take files from this device yet. Open it in a browser to add files there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is kept from row to row, so the destination is set or cleared each time. The
        // first two rows have a valid one, which leaves the app group as the reason for the
        // refusal.
        if (c.receivesFiles) {
            saveDestination(*c.receivesFiles);
        } else {
            store->setDestination(std::nullopt);
        }
        ShareModel model(c.appGroup, queue.poster());
        model.load({SharedItemProvider::forFile(file.string())}, std::nullopt);

        // No job has been run: the refusal must be in place when load() returns. With staging
        // still false and no job queued, the item was not handed to the worker.
        EXPECT_EQ(model.currentPhase(), ShareModel::Phase::unavailable(c.message));
        EXPECT_FALSE(model.staging().get());
        EXPECT_EQ(queue.pending(), 0u);
        EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    }
}

// An outbox folder that cannot be used is named, so that it can be mended;
// it is not passed off as a fault of the installation.
TEST_F(ShareModelTest, AnOutboxFolderThatCannotBeWrittenIsNamed) {
    const auto file = sharedFile("report.pdf", "%PDF-1.7 report");
    const std::filesystem::path outbox = store->directory();
    // Makes sure that the folder replaced below is the one the model will use.
    ASSERT_EQ(SendOutboxStore::outboxFolder(std::string(group)), outbox);
    const std::string expected = "Velmora cannot write to its outbox folder, " + outbox.string() +
                                 ". Make it a folder you can write to, not a link to one, then share this again.";
    const std::filesystem::path elsewhere = data / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const struct {
        const char* name;
        std::function<void()> replace;
    } cases[] = {
        {"a link to another folder", [&] { std::filesystem::create_directory_symlink(elsewhere, outbox); }},
        {"a file in its place", [&] { writeFile(outbox, "not a folder"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the way, as a link cannot be created over an existing folder. In the second round
        // it removes the link itself and leaves the folder it points to.
        std::filesystem::remove_all(outbox);
        c.replace();
        ShareModel model(std::string(group), queue.poster());
        model.load({SharedItemProvider::forFile(file.string())}, std::nullopt);
        // No destination is saved in this test, yet the message is about the folder and not about
        // signing in, so the outbox is examined first.
        EXPECT_EQ(model.currentPhase(), ShareModel::Phase::unavailable(expected));
        EXPECT_FALSE(model.staging().get());
        // Nothing may have been written through the link into the other folder.
        EXPECT_THAT(entryNames(elsewhere), ::testing::IsEmpty());
    }
}

TEST_F(ShareModelTest, StagesTheFileThenSendSavesExactlyOneItem) {
    saveDestination(true);
    // 1,500 bytes are shown rounded as "2 KB", while the saved draft must keep the exact 1,500.
    const std::string bytes(1'500, 'r');
    auto model = makeModel();
    std::vector<Case> phases;
    // Connected before load(), so no change is missed. The initial reading phase is not a change
    // and is absent from the list checked at the end.
    model->phase().changed().connect([&](const ShareModel::Phase& phase) { phases.push_back(phase.kind()); });

    EXPECT_EQ(model->currentPhase(), ShareModel::Phase::reading());
    model->load({SharedItemProvider::forFile(sharedFile("report.pdf", bytes).string())}, std::nullopt);
    EXPECT_TRUE(model->staging().get());
    EXPECT_EQ(model->currentPhase(), ShareModel::Phase::reading());  // until the result is back on the main thread

    queue.runNext();
    EXPECT_EQ(model->currentPhase(), ShareModel::Phase::ready("report.pdf", "2 KB", "computer.example"));
    ASSERT_TRUE(model->payload().get());
    EXPECT_EQ(readFile(model->payload().get()->file), bytes);
    // This one entry is the staged copy; once sent, it must be gone from the scratch files and
    // readable as the item's payload.
    EXPECT_EQ(scratchEntries().size(), 1u);

    model->send();
    model->send();  // a second press finds no ready phase
    EXPECT_EQ(model->currentPhase(), ShareModel::Phase::saved("computer.example"));
    EXPECT_FALSE(model->payload().get());
    const auto items = store->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].draft.filename, "report.pdf");
    EXPECT_EQ(items[0].draft.sizeBytes, 1'500);
    EXPECT_EQ(readFile(*store->payloadURL(items[0].draft)), bytes);
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());

    model->close();  // "Done"
    // Closing after a save reports true; closing before one reports false, as the cancel tests
    // show.
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(store->items().size(), 1u);
    // Two phases in all: neither the second send() nor close() may announce another.
    EXPECT_EQ(phases, (std::vector<Case>{Case::ready, Case::saved}));
}

TEST_F(ShareModelTest, ShowsTheSentenceOfAStagingFailure) {
    const std::string limit(100, 'x');
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {"one byte over the limit", {limit + "y"},
         "This is larger than 100 bytes, the most your computer takes at once."},
        {"nothing shared", {}, "Velmora sends one file, photo, link or piece of text at a time."},
        {"two files", {"a", "b"}, "Velmora sends one file, photo, link or piece of text at a time."},
        {"empty file", {""}, "There is nothing in this item to send."},
    };
    // The limit is 100 bytes. The first row has 100 + 1 = 101 and is refused; the file at the end
    // has exactly 100 and is taken.
    saveDestination(true, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedItemProvider> providers;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            providers.push_back(SharedItemProvider::forFile(sharedFile("f" + std::to_string(i) + ".bin", c.files[i]).string()));
        }
        auto model = makeModel();
        model->load(providers, std::nullopt);
        // These refusals are found by the worker, so they arrive as a job, unlike those that
        // load() makes itself.
        queue.runNext();
        EXPECT_EQ(model->currentPhase(), ShareModel::Phase::unavailable(c.message));
        // Stays true after the failure: it tells that staging was begun, not that it is still
        // running.
        EXPECT_TRUE(model->staging().get());
        EXPECT_FALSE(model->payload().get());
        // Without a ready phase, send() must leave the outbox alone.
        model->send();
        EXPECT_THAT(store->items(), ::testing::IsEmpty());
        EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    }

    auto exact = makeModel();  // exactly the limit is taken
    exact->load({SharedItemProvider::forFile(sharedFile("exact.bin", limit).string())}, std::nullopt);
    queue.runNext();
    EXPECT_EQ(exact->currentPhase(), ShareModel::Phase::ready("exact.bin", "100 bytes", "computer.example"));
}

TEST_F(ShareModelTest, SendIntoAFullOutboxDeletesTheStagedFile) {
    saveDestination(true);
    // Fills the outbox to its last place. Each draft gets its own operation name and payload file,
    // so they count as separate items.
    for (int i = 0; i < SendOutboxStore::capacity; ++i) {
        const auto payload = sharedFile("waiting" + std::to_string(i), "w");
        const auto draft = SendDraft::make("op-" + std::to_string(i), "https://computer.example:8443", "w.txt", 1,
                                           std::string(64, 'a'), SendDraft::Kind::file, Date{1'700'000'000});
        ASSERT_TRUE(store->save(draft, payload));
    }
    auto model = makeModel();
    model->load({SharedItemProvider::forText("one too many")}, std::nullopt);
    queue.runNext();
    // A full outbox does not stop the staging; it is noticed when send() tries to save.
    ASSERT_EQ(model->currentPhase().kind(), Case::ready);

    model->send();
    EXPECT_EQ(model->currentPhase(), ShareModel::Phase::unavailable(
                                         "20 items are already waiting on this device. Open Velmora to send them first."));
    EXPECT_FALSE(model->payload().get());
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    // The refused item must not push out one that was already waiting.
    EXPECT_EQ(store->items().size(), static_cast<std::size_t>(SendOutboxStore::capacity));
}

TEST_F(ShareModelTest, CancelWhenReadyDeletesTheStagedFile) {
    saveDestination(true);
    auto model = makeModel();
    model->load({SharedItemProvider::forText("a note to send")}, std::nullopt);
    queue.runNext();
    ASSERT_EQ(model->currentPhase().kind(), Case::ready);
    ASSERT_EQ(scratchEntries().size(), 1u);

    model->close();
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_FALSE(model->payload().get());
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    // After the cancel there is no payload left, so a late press must save nothing.
    model->send();
    EXPECT_THAT(store->items(), ::testing::IsEmpty());
}

TEST_F(ShareModelTest, CancelWhileCopyingLeavesNoItemAndNoScratchFile) {
    saveDestination(true);
    // Declared before the model, so it is destroyed after it; the worker may still be using the
    // observer until the model is gone.
    StepGate gate("scratchCreated");
    auto model = makeModel(gate.observer());
    model->load({SharedItemProvider::forFile(sharedFile("big.bin", std::string(3'000'000, 'b')).string())},
                std::nullopt);
    gate.waitUntilReached();
    // The scratch file exists at this step, so the test cannot pass merely because nothing had
    // been created yet.
    ASSERT_EQ(scratchEntries().size(), 1u);

    model->close();  // the share ends at once, while the copy is still held
    EXPECT_EQ(finished, std::vector<bool>{false});

    // Must come before the reset: destroying the model waits for the worker, which would otherwise
    // stay at the gate for good.
    gate.release();
    model.reset();  // waits for the copy, which deletes what it made
    // If the worker posted a result before it ended, the job now runs without its model and must
    // do no harm.
    queue.runPending();
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    EXPECT_THAT(store->items(), ::testing::IsEmpty());
}

TEST_F(ShareModelTest, CancelAfterTheCopyButBeforeItsResultArrivesDeletesIt) {
    saveDestination(true);
    auto model = makeModel();
    model->load({SharedItemProvider::forText("just finished")}, std::nullopt);
    while (queue.pending() == 0) std::this_thread::yield();  // the worker has posted its result
    // The result is between the two threads: the file is complete, but the model has not yet been
    // told of it on the main thread.
    ASSERT_EQ(scratchEntries().size(), 1u);

    model->close();
    // Checked before the queue runs, so close() itself must delete the file and not leave that to
    // the late job.
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    queue.runPending();
    // The late result must not bring the closed share back: the phase stays at reading, with no
    // payload.
    EXPECT_EQ(model->currentPhase(), ShareModel::Phase::reading());
    EXPECT_FALSE(model->payload().get());
    EXPECT_EQ(finished, std::vector<bool>{false});
}

TEST_F(ShareModelTest, ClosingTheProgramWithItsResultStillQueuedDeletesIt) {
    saveDestination(true);
    auto model = makeModel();
    model->load({SharedItemProvider::forText("never looked at")}, std::nullopt);
    while (queue.pending() == 0) std::this_thread::yield();
    model.reset();
    // Here no close() was called, so it falls to the model's destruction to delete a result that
    // was not delivered.
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    queue.runPending();  // the queued result finds no model
    EXPECT_THAT(store->items(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace velmora
