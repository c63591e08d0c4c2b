/*
 * Checks how work passes from worker threads back to the main loop: where each part runs, when a
 * result is delivered and when it is dropped. A Gate holds a worker at a known point while the
 * test cancels the task, drops its owner or starts another request. Results arrive only while the
 * test thread iterates the loop through MainLoopPump, so a test decides what happens before a
 * delivery. The last tests cover the thread assertions, which end the process in debug builds
 * only, and the pump itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/runtime/MainThread.h"
#include "VelmoraApp/runtime/TaskSlot.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

// Holds a worker until the test opens it, or until its stop token is set.
class Gate {
public:
    // The flag is set under the mutex, so a waiter that has just found it false can't miss the
    // notification. A gate never closes again, so later waits return at once.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Returns whether the gate opened (false: the wait was stopped).
    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        // Returns the value of the predicate, so a gate that is already open gives true even when
        // a stop was requested.
        return opened_.wait(lock, stop, [this] { return open_; });
    }
    // Ignores the stop token.
    void waitRegardless() {
        // Only open() ends this wait, so a test that uses it must open the gate or its worker
        // never finishes.
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    // The wait that takes a stop token exists only in condition_variable_any, not in
    // condition_variable.
    std::condition_variable_any opened_;
    bool open_ = false;
};

// Records the thread on which each of its copies is destroyed. Copies only
// (no move): a task that kept one behind on its worker is seen.
class ReleaseProbe {
public:
    // Shared by all copies of a probe and outlives them, so it can be read after the last one is
    // gone. The mutex is needed because copies may be destroyed on different threads.
    struct Record {
        std::mutex mutex;
        std::vector<std::thread::id> threads;

        std::vector<std::thread::id> seen() {
            std::lock_guard lock(mutex);
            return threads;
        }
    };

    explicit ReleaseProbe(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    // Declaring the copy operations suppresses the implicit moves. A probe that was moved from
    // therefore still holds its record, which the destructor uses without a check.
    ReleaseProbe(const ReleaseProbe&) = default;
    ReleaseProbe& operator=(const ReleaseProbe&) = default;
    ~ReleaseProbe() {
        std::lock_guard lock(record_->mutex);
        record_->threads.push_back(std::this_thread::get_id());
    }

private:
    std::shared_ptr<Record> record_;
};

bool workersDone() {
    // Iterates the loop while it waits, so deliveries may run during this call. Whatever must
    // happen before a delivery, such as dropping the owner, has to be done first.
    return MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; });
}

// Every test leaves no worker behind that could touch its locals.
class MainLoopTaskTest : public ::testing::Test {
protected:
    // The locals of the test body are already destroyed when this runs, so a test whose worker
    // borrows them must let it end within the body.
    void TearDown() override {
        EXPECT_TRUE(workersDone());
        MainLoopPump::runPending();
    }
};

TEST_F(MainLoopTaskTest, WorkRunsOnAWorkerAndItsResultOnlyReachesTheMainLoop) {
    LifetimeToken owner;
    const auto testThread = std::this_thread::get_id();
    std::thread::id workThread;
    std::optional<std::string> delivered;
    bool deliveredOnMainThread = false;

    auto task = MainLoopTask::start(
        owner.watch(),
        [&](std::stop_token) {
            workThread = std::this_thread::get_id();
            assertNotMainThread();  // must not abort here
            return std::string("answer");
        },
        [&](std::string answer) {
            delivered = std::move(answer);
            deliveredOnMainThread = std::this_thread::get_id() == testThread && isMainThread();
        });

    // While no thread iterates the loop the result waits for it; it is never
    // handed over on the worker.
    while (MainLoopTask::runningWorkers() != 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(delivered);
    // The worker has ended, but a task counts as finished only once the main loop has dealt with
    // its result.
    EXPECT_FALSE(task.isFinished());

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, "answer");
    EXPECT_NE(workThread, testThread);
    EXPECT_TRUE(deliveredOnMainThread);
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(task.isCancelled());
}

// What the work, its result and the delivery hold may be the last reference
// to a main-thread object: it goes on the main loop, also when the owner is
// gone and nothing is delivered.
TEST_F(MainLoopTaskTest, WhatATaskHoldsIsReleasedOnTheMainThreadWhetherOrNotItsOwnerIsThere) {
    const auto testThread = std::this_thread::get_id();
    for (const bool ownerGone : {false, true}) {
        auto owner = std::make_unique<LifetimeToken>();
        auto work = std::make_shared<ReleaseProbe::Record>();
        auto result = std::make_shared<ReleaseProbe::Record>();
        auto deliver = std::make_shared<ReleaseProbe::Record>();
        Gate gate;
        bool delivered = false;
        // The returned handle is discarded on purpose of neither case: with the owner alive the
        // result is still delivered, so the task does not depend on its handle.
        MainLoopTask::start(
            owner->watch(),
            [&gate, result, held = ReleaseProbe(work)](std::stop_token) {
                gate.waitRegardless();
                return ReleaseProbe(result);
            },
            [&delivered, held = ReleaseProbe(deliver)](ReleaseProbe) { delivered = true; });
        // The worker is still held at the gate here, so the owner is certain to be gone before
        // there is a result.
        if (ownerGone) owner.reset();
        gate.open();
        ASSERT_TRUE(workersDone());
        MainLoopPump::runPending();

        EXPECT_EQ(delivered, !ownerGone);
        for (const auto& [what, record] :
             {std::pair{"work", work}, std::pair{"result", result}, std::pair{"deliver", deliver}}) {
            const auto threads = record->seen();
            // all_of is true for an empty list, so without this check a probe that was never
            // released would pass.
            EXPECT_FALSE(threads.empty()) << what << " ownerGone=" << ownerGone;
            EXPECT_TRUE(std::ranges::all_of(threads, [&](std::thread::id id) { return id == testThread; }))
                << what << " was released on a worker, ownerGone=" << ownerGone;
        }
    }
}

TEST_F(MainLoopTaskTest, CancellingStopsTheWorkAndTheOwnerStillHearsItsEnd) {
    LifetimeToken owner;
    Gate gate;
    // Empty means not delivered yet, while false means delivered after a stopped wait; a plain
    // bool could not tell these apart.
    std::optional<bool> opened;
    auto task = MainLoopTask::start(
        owner.watch(), [&](std::stop_token stop) { return gate.wait(stop); }, [&](bool result) { opened = result; });
    EXPECT_FALSE(task.isCancelled());
    task.cancel();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);  // the stop token ended the wait
    EXPECT_TRUE(task.isCancelled());
}

TEST_F(MainLoopTaskTest, ResultsForAnOwnerThatIsGoneAreDropped) {
    auto owner = std::make_unique<LifetimeToken>();
    Gate gate;
    bool delivered = false;
    auto task = MainLoopTask::start(
        owner->watch(), [&](std::stop_token) { gate.waitRegardless(); }, [&] { delivered = true; });
    owner.reset();
    gate.open();
    ASSERT_TRUE(workersDone());
    MainLoopPump::runPending();
    // Dropping the result still finishes the task, although its delivery never ran.
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(delivered);
}

TEST_F(MainLoopTaskTest, OneStopSourceReachesEveryStepThatSharesIt) {
    LifetimeToken owner;
    Gate first;
    Gate second;
    std::vector<bool> opened;
    // Copies of a stop_source share one stop state. Cancelling step1 therefore also ends the wait
    // of step2, and both deliver false because neither gate is ever opened.
    std::stop_source run;
    auto step1 = MainLoopTask::start(
        owner.watch(), run, [&](std::stop_token stop) { return first.wait(stop); },
        [&](bool result) { opened.push_back(result); });
    auto step2 = MainLoopTask::start(
        owner.watch(), run, [&](std::stop_token stop) { return second.wait(stop); },
        [&](bool result) { opened.push_back(result); });
    EXPECT_NE(step1, step2);
    step1.cancel();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (std::vector<bool>{false, false}));
    EXPECT_TRUE(step2.isCancelled());
}

TEST_F(MainLoopTaskTest, PostedJobsRunInOrderOnTheMainLoopOnly) {
    std::vector<int> ran;
    std::vector<bool> onMainThread;
    std::thread poster([&] {
        for (int i = 1; i <= 3; ++i) {
            // The number is captured by value, because the loop variable is gone by the time the
            // job runs.
            postToMainLoop([&, i] {
                ran.push_back(i);
                onMainThread.push_back(isMainThread());
            });
        }
    });
    // After the join all three jobs are posted, so the empty list below shows that they wait for
    // the loop and not merely that the thread was slow.
    poster.join();
    EXPECT_TRUE(ran.empty());  // nobody iterated the loop yet
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true, true}));
}

TEST_F(MainLoopTaskTest, TheLatestRequestOfASlotWinsAndStaleAnswersAreDropped) {
    TaskSlot slot;
    Gate older;
    Gate newer;
    bool olderWasStopped = false;
    std::vector<int> delivered;

    const auto first = slot.start(
        [&](std::stop_token stop) {
            older.waitRegardless();  // answers late, whatever the token says
            // Written on the worker and read by the test only after workersDone().
            olderWasStopped = stop.stop_requested();
            return 1;
        },
        [&](int answer) { delivered.push_back(answer); });
    EXPECT_TRUE(slot.isBusy());
    const auto second = slot.start(
        [&](std::stop_token stop) {
            newer.wait(stop);
            return 2;
        },
        [&](int answer) { delivered.push_back(answer); });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);

    // The newer request answers first and the older one last. A slot that took every answer would
    // end with 2, 1 instead of just 2.
    newer.open();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !delivered.empty(); }));
    EXPECT_FALSE(slot.isBusy());
    older.open();
    ASSERT_TRUE(workersDone());
    MainLoopPump::runPending();
    EXPECT_EQ(delivered, (std::vector<int>{2}));
    EXPECT_TRUE(olderWasStopped);
    EXPECT_EQ(slot.generation(), 2u);
}

TEST_F(MainLoopTaskTest, ASlotDeliveryMayStartTheNextRequest) {
    TaskSlot slot;
    std::vector<int> delivered;
    slot.start([](std::stop_token) { return 1; },
               [&](int answer) {
                   delivered.push_back(answer);
                   // Starts while the first delivery is still running, so the slot must not clear
                   // the new request when that delivery returns.
                   slot.start([](std::stop_token) { return 2; }, [&](int next) { delivered.push_back(next); });
               });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
    EXPECT_FALSE(slot.isBusy());
}

TEST_F(MainLoopTaskTest, ACancelledOrDestroyedSlotStopsItsWorkAndDropsTheResult) {
    for (const bool destroy : {false, true}) {
        auto slot = std::make_unique<TaskSlot>();
        Gate gate;  // never opened: only the stop token ends the wait
        bool delivered = false;
        slot->start([&](std::stop_token stop) { return gate.wait(stop); }, [&](bool) { delivered = true; });
        if (destroy) {
            slot.reset();
        } else {
            slot->cancel();
            EXPECT_FALSE(slot->isBusy());
            // The start made the generation 1 and the cancel raised it to 2, so a result of
            // generation 1 no longer matches.
            EXPECT_EQ(slot->generation(), 2u);
        }
        ASSERT_TRUE(workersDone()) << "destroy=" << destroy;
        MainLoopPump::runPending();
        EXPECT_FALSE(delivered) << "destroy=" << destroy;
    }
}

TEST(MainThread, ABlockingCallOnTheMainLoopIsCaughtInDebugBuilds) {
    // This style runs the test program anew for the death test instead of only forking, which
    // matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto blockOnMainLoop = [] {
        // Posted so that the check runs from inside the loop. The pump's condition never holds, so
        // it iterates for the full 200 ms unless the assertion ends the process first.
        postToMainLoop([] { assertNotMainThread(); });
        MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(200));
    };
#ifndef NDEBUG
    EXPECT_DEATH(blockOnMainLoop(), "blocking call on the main thread in .*TestBody");
#else
    // With NDEBUG the same call must simply return.
    blockOnMainLoop();
#endif
}

TEST(MainThread, AMainThreadObjectReleasedOnAnotherThreadIsCaughtInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    assertOnMainThread();  // the test's thread, between pumps of the loop: fine
    postToMainLoop([] { assertOnMainThread(); });
    MainLoopPump::runPending();
    auto releaseOnAWorker = [] { std::thread([] { assertOnMainThread(); }).join(); };
#ifndef NDEBUG
    EXPECT_DEATH(releaseOnAWorker(), "main-thread object used off the main thread in .*TestBody");
#else
    releaseOnAWorker();
#endif
}

TEST(MainLoopPump, ReportsWhetherTheConditionHeldInTime) {
    // A condition that never holds must end in false after the time limit, not in an endless wait.
    EXPECT_FALSE(MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(20)));
    bool set = false;
    postToMainLoop([&] { set = true; });
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return set; }));
}

}  // namespace
