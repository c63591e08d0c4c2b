/*
 * Checks that `SerialGate` runs operations one at a time in order of arrival and returns each
 * result to its caller. The tests hold an operation open with a promise or let many threads
 * compete, and use `pending()` to learn when an operation has reached the gate. That count
 * includes the running operation and must be back at 0 once all are done.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VelmoraDomain/session/SerialGate.h"
#include "VelmoraDomain/web/WebSessionFailure.h"

using namespace velmora;

namespace {

// Waits (without a deadline of its own; ctest's timeout stops a hang) until
// the gate holds this many operations.
void awaitPending(const SerialGate& gate, std::size_t count) {
    while (gate.pending() != count) std::this_thread::yield();
}

TEST(SerialGate, RunsAtOnceWhenNothingIsQueuedAndHandsBackTheResult) {
    SerialGate gate;
    EXPECT_EQ(gate.run([] { return 42; }), 42);
    EXPECT_EQ(gate.pending(), 0u);
    gate.run([] {});  // operations without a value too
}

TEST(SerialGate, OperationsQueuedBehindARunningOneStartInOrderOfArrival) {
    SerialGate gate;
    std::mutex mutex;
    std::vector<int> started;
    int running = 0;
    int mostAtOnce = 0;
    auto operation = [&](int number) {
        return [&, number] {
            // The lock is released on return, so the first operation doesn't hold it while waiting
            // for `released`. The test can then read `started` in the meantime.
            std::lock_guard lock(mutex);
            started.push_back(number);
            mostAtOnce = std::max(mostAtOnce, ++running);
            --running;
            return number;
        };
    };

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        return gate.run([&] {
            operation(1)();
            released.wait();
            return 1;
        });
    });
    awaitPending(gate, 1);
    std::vector<std::future<int>> later;
    for (int number = 2; number <= 4; ++number) {
        later.push_back(std::async(std::launch::async, [&, number] { return gate.run(operation(number)); }));
        // Each thread must be in the queue before the next is launched, or the scheduler would
        // decide the order of arrival. With operation 1 still running, a count of 2 means that one
        // is waiting.
        awaitPending(gate, static_cast<std::size_t>(number));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(started, std::vector<int>{1}) << "nothing may start while the first runs";
    }
    // Must come before the `get()` calls below, which would otherwise wait forever.
    release.set_value();

    EXPECT_EQ(first.get(), 1);
    for (int number = 2; number <= 4; ++number) EXPECT_EQ(later[static_cast<std::size_t>(number - 2)].get(), number);
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(gate.pending(), 0u);
}

TEST(SerialGate, AFailedOperationDoesNotStallTheNext) {
    SerialGate gate;
    // A failure carried in the result value.
    std::expected<int, WebSessionFailure> failed =
        gate.run([]() -> std::expected<int, WebSessionFailure> { return std::unexpected(WebSessionFailure::signedOut); });
    EXPECT_EQ(failed, std::unexpected(WebSessionFailure::signedOut));
    // An operation that throws still hands the turn on.
    EXPECT_THROW(gate.run([]() -> int { throw std::runtime_error("broken"); }), std::runtime_error);
    // A turn not given back after the exception would leave the count at 1 and block the next
    // `run`.
    EXPECT_EQ(gate.pending(), 0u);
    EXPECT_EQ(gate.run([] { return 7; }), 7);
}

TEST(SerialGate, ManyThreadsNeverOverlap) {
    SerialGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // Deliberately not atomic: overlapping operations could lose increments, and the sum would
    // fall short of 1600.
    int total = 0;  // touched only inside the gate
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                gate.run([&] {
                    // `fetch_add` returns the previous value, so anything but 0 means another
                    // thread was already inside.
                    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                    ++total;
                    inside.fetch_sub(1);
                });
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(total, 8 * 200);
}

}  // namespace
