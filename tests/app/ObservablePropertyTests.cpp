/*
 * Checks when setting an ObservableProperty reaches its listeners and what set returns: by default
 * for a value that differs from the stored one, with Announce::everySet on each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoraApp/runtime/ObservableProperty.h"

using namespace velmora;

namespace {

// The result of set tells whether it announced. Starting from "a", the calls a, b, b, a give
// false, true, false, true, and the listener hears b and a.
TEST(ObservableProperty, AnnouncesChangesButNotAnEqualValue) {
    ObservableProperty<std::string> title("a");
    std::vector<std::string> heard;
    title.changed().connect([&](const std::string& value) {
        EXPECT_EQ(title.get(), value);  // stored before the announcement
        heard.push_back(value);
    });
    EXPECT_FALSE(title.set("a"));
    EXPECT_TRUE(title.set("b"));
    EXPECT_FALSE(title.set("b"));
    EXPECT_TRUE(title.set("a"));
    EXPECT_EQ(heard, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(*title, "a");
}

TEST(ObservableProperty, AnEverySetPropertyAnnouncesEachSet) {
    // Has no operator==, so this test compiles only as long as the everySet mode makes no
    // comparison of values.
    struct NoEquality {
        int n = 0;
    };
    ObservableProperty<NoEquality, Announce::everySet> opaque;
    ObservableProperty<int, Announce::everySet> counter(3);
    int opaqueHeard = 0;
    int counterHeard = 0;
    opaque.changed().connect([&](const NoEquality&) { ++opaqueHeard; });
    counter.changed().connect([&](const int&) { ++counterHeard; });
    EXPECT_TRUE(opaque.set(NoEquality{1}));
    EXPECT_TRUE(opaque.set(NoEquality{1}));
    EXPECT_TRUE(counter.set(3));
    EXPECT_EQ(opaqueHeard, 2);
    EXPECT_EQ(counterHeard, 1);
    EXPECT_EQ(opaque->n, 1);
}

}  // namespace
