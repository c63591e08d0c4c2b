/*
 * Checks the texts, identifiers and buttons that OwnerPageUnavailableContent::make builds for a
 * page that cannot be shown. The reason decides which actions are offered and whether the caller's
 * detail is used. The caller's prefix starts the identifiers, and the page's name goes into the
 * heading.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoraApp/models/OwnerPageUnavailableContent.h"

using namespace velmora;
using Kind = OwnerPageUnavailableAction::Kind;

namespace {

// Keeps the order of the actions, so one matcher can check both which are offered and in what
// order.
std::vector<std::string> identifiersOf(const OwnerPageUnavailableContent& content) {
    std::vector<std::string> out;
    for (const auto& action : content.actions) {
        out.push_back(action.identifier);
    }
    return out;
}

// Identifiers are the prefix and a suffix: "velmora-home" gives "velmora-home-failure" for the
// container and "velmora-home-retry" for the button.
TEST(OwnerPageUnavailableContentTest, FailedOffersOnlyTryAgainUnderTheCallersDetail) {
    const auto content = OwnerPageUnavailableContent::make(
        OwnerPageUnavailableReason::failed, "Home",
        "Your computer may be restarting or offline. Settings still opens.", "velmora-home");
    EXPECT_EQ(content.containerIdentifier, "velmora-home-failure");
    EXPECT_EQ(content.heading, "Home did not answer.");
    EXPECT_EQ(content.description, "Your computer may be restarting or offline. Settings still opens.");
    // An ASSERT, because the lines below index the first action and must not run on an empty list.
    ASSERT_EQ(content.actions.size(), 1u);
    EXPECT_EQ(content.actions[0].kind, Kind::retry);
    EXPECT_EQ(content.actions[0].title, "Try Again");
    EXPECT_EQ(content.actions[0].identifier, "velmora-home-retry");
    EXPECT_FALSE(content.actions[0].prominent);
}

// For this reason the detail argument has no effect: the description is a fixed text with the
// page's name set into it. The browser action comes first and is prominent.
TEST(OwnerPageUnavailableContentTest, NotOfferedOffersTheBrowserBeforeTryAgain) {
    const auto content = OwnerPageUnavailableContent::make(OwnerPageUnavailableReason::notOffered, "Your agent",
                                                           "ignored here", "velmora-agent");
    EXPECT_EQ(content.containerIdentifier, "velmora-agent-not-offered");
    EXPECT_EQ(content.heading, "Your agent cannot open here yet.");
    EXPECT_EQ(content.description,
              "Your computer signed this device in, but its software is too old to open Your agent in the app. "
              "Update it from Home in a browser, then try again.");
    EXPECT_THAT(identifiersOf(content), ::testing::ElementsAre("velmora-agent-open-in-safari", "velmora-agent-retry"));
    EXPECT_EQ(content.actions[0].kind, Kind::openAddress);
    EXPECT_EQ(content.actions[0].title, "Open in Browser");
    EXPECT_TRUE(content.actions[0].prominent);
    EXPECT_EQ(content.actions[1].kind, Kind::retry);
    EXPECT_EQ(content.actions[1].title, "Try Again");
}

// Name and detail are neither escaped nor read as a format, so "%s" is still "%s" in the heading.
// An empty detail gives an empty description, with no text put in its place, and the retry action
// stays.
TEST(OwnerPageUnavailableContentTest, TextsAreTakenAsGivenEvenWhenEmptyOrMarkupLike) {
    const auto empty =
        OwnerPageUnavailableContent::make(OwnerPageUnavailableReason::failed, "Logs", "", "velmora-computer-page");
    EXPECT_EQ(empty.description, "");
    EXPECT_EQ(empty.heading, "Logs did not answer.");
    EXPECT_EQ(empty.actions.size(), 1u);

    const auto odd = OwnerPageUnavailableContent::make(OwnerPageUnavailableReason::failed, "<b>A & B</b> %s",
                                                       "<i>x</i> & y", "velmora-computer-page");
    EXPECT_EQ(odd.heading, "<b>A & B</b> %s did not answer.");
    EXPECT_EQ(odd.description, "<i>x</i> & y");
}

}  // namespace
