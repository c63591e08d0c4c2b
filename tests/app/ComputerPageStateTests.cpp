/*
 * Checks how a page's load state decides what a reload request does. Setting a load state reports
 * whether the answer of canReload changed, and setting a request counter reports whether one of
 * two generation counters moved. A loaded page moves the reload generation, a failed or unoffered
 * one the load generation, and a loading one neither.
 */
#include <gtest/gtest.h>

#include "VelmoraApp/models/ComputerPageState.h"

using namespace velmora;

namespace {

TEST(ComputerPageStateTest, ReloadAppliesOnceThePageHasLoadedOrFailed) {
    ComputerPageState state(3);
    EXPECT_FALSE(state.canReload()) << "a new page is still loading";
    // The page starts out loading, so this leaves canReload at false and reports no change.
    EXPECT_FALSE(state.setLoadState(HomeLoadState::loading));
    EXPECT_TRUE(state.setLoadState(HomeLoadState::loaded));
    EXPECT_TRUE(state.canReload());
    // Between the settled states the answer stays the same: nothing to tell.
    EXPECT_FALSE(state.setLoadState(HomeLoadState::failed));
    EXPECT_FALSE(state.setLoadState(HomeLoadState::notOffered));
    EXPECT_TRUE(state.setLoadState(HomeLoadState::loading));
    EXPECT_FALSE(state.canReload());
}

TEST(ComputerPageStateTest, AReloadRequestActsByTheLoadState) {
    struct Case {
        HomeLoadState state;
        bool moves;
        std::int64_t loadGeneration;
        std::int64_t reloadGeneration;
    };
    const Case cases[] = {
        {HomeLoadState::loading, false, 0, 0},
        {HomeLoadState::loaded, true, 0, 1},     // the shown page reloads
        {HomeLoadState::failed, true, 1, 0},     // loads again from the start
        {HomeLoadState::notOffered, true, 1, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(toText(each.state));
        ComputerPageState state(7);
        state.setLoadState(each.state);
        EXPECT_FALSE(state.setReloadRequest(7)) << "the counter the page was made with asks nothing";
        // The state was made with 7, so 8 is a new request; the load state set above decides which
        // generation moves, if either.
        EXPECT_EQ(state.setReloadRequest(8), each.moves);
        EXPECT_EQ(state.loadGeneration(), each.loadGeneration);
        EXPECT_EQ(state.reloadGeneration(), each.reloadGeneration);
        EXPECT_FALSE(state.setReloadRequest(8)) << "the same request again asks nothing";
    }
}

TEST(ComputerPageStateTest, TryAgainLoadsFromTheStart) {
    ComputerPageState state(0);
    state.setLoadState(HomeLoadState::failed);
    // Each retry counts, even with no new load state between the two, so the load generation goes
    // from 0 to 2.
    state.retry();
    state.retry();
    EXPECT_EQ(state.loadGeneration(), 2);
    EXPECT_EQ(state.reloadGeneration(), 0);
}

}  // namespace
