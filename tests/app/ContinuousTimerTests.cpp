#include <gtest/gtest.h>

#include <chrono>

#include "VelmoraApp/runtime/ContinuousTimer.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

TEST(ContinuousTimerTest, FiresOnceFromTheLoopAndCanBeReplacedCancelledOrRearmedFromItsHandler) {
    ContinuousTimer timer;
    int fired = 0;
    timer.schedule(0ms, [&] { ++fired; });
    EXPECT_EQ(fired, 0);  // never inside the call
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return fired == 1; }));

    // A new schedule replaces the pending one; a cancelled one never comes.
    int replaced = 0;
    timer.schedule(20ms, [&] { ++replaced; });
    timer.schedule(20ms, [&] { ++fired; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return fired == 2; }));
    timer.schedule(10ms, [&] { ++fired; });
    timer.cancel();

    // The handler may schedule anew.
    int rounds = 0;
    std::function<void()> again = [&] {
        if (++rounds < 3) timer.schedule(5ms, again);
    };
    timer.schedule(5ms, again);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return rounds == 3; }));
    MainLoopPump::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(replaced, 0);

    // Destroyed with a wake-up pending: it never comes.
    {
        ContinuousTimer going;
        going.schedule(10ms, [&] { ++fired; });
    }
    MainLoopPump::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(fired, 2);
}

}  // namespace
