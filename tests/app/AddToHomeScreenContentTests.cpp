#include <gtest/gtest.h>

#include "VelmoraApp/AddToHomeScreenContent.h"

using namespace velmora;

namespace {

TEST(AddToHomeScreenContentTest, TheFirstStepNamesThePageAndTheOthersAreTheSame) {
    const auto home = AddToHomeScreenContent::steps(HomeScreenPage::Kind::home);
    const auto thing = AddToHomeScreenContent::steps(HomeScreenPage::Kind::thing);
    ASSERT_EQ(home.size(), 3u);
    ASSERT_EQ(thing.size(), 3u);
    EXPECT_EQ(home[0].text, "Safari opens Home. Sign in if it asks: it does not share this app's sign-in.");
    EXPECT_EQ(thing[0].text, "Safari opens this page. Sign in if it asks: it does not share this app's sign-in.");
    EXPECT_EQ(home[1].text, "In Safari, choose File, then Add to Dock.");
    EXPECT_EQ(home[2].text,
              "Click Add. The Dock icon opens the page in its own window, not in this app, and may ask you to sign "
              "in once more.");
    for (std::size_t position = 1; position < 3; ++position) EXPECT_EQ(home[position], thing[position]);
    for (const auto& step : home) EXPECT_EQ(step.spoken, step.text);
    for (const auto& step : thing) EXPECT_EQ(step.spoken, step.text);
}

}  // namespace
