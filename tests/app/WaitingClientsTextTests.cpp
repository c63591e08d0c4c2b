/*
 * Checks the sentences shown for waiting clients: the banner's title and subtitle, the detail of a
 * row and the reason a review could not ask the owner. The lists are built from seconds left
 * against a fixed present, which is also passed to the functions that show minutes, so the results
 * do not depend on the real time. The flag passed with it says whether a review can open; without
 * one the text points to a browser and shows no minutes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VelmoraApp/models/WaitingClientsText.h"

using namespace velmora;

namespace {

const Date now{1'800'000'000};

// The label follows from the position, so the first client is Desk whatever its expiry. The labels
// repeat after four.
std::vector<WaitingClient> clients(std::vector<double> secondsLeft) {
    std::vector<WaitingClient> out;
    const char* labels[] = {"Desk", "Phone", "Laptop", "Watch"};
    for (std::size_t i = 0; i < secondsLeft.size(); ++i) {
        out.emplace_back(static_cast<std::int64_t>(i), labels[i % 4], now.adding(secondsLeft[i]));
    }
    return out;
}

// The first client is named and not counted: two clients give "1 other client" in the singular,
// four give "3 other clients".
TEST(WaitingClientsTextTest, TheBannerNamesTheFirstClientAndCountsTheOthers) {
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({252})), "Desk asks to connect");
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({60, 60})), "Desk and 1 other client ask to connect");
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({60, 60, 60})), "Desk and 2 other clients ask to connect");
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({60, 60, 60, 60})), "Desk and 3 other clients ask to connect");
}

TEST(WaitingClientsTextTest, MinutesLeftAreTheFirstClientsRoundedUpAndOnlyWhereAReviewCanOpen) {
    // 4.2 minutes read 5; the first client counts even when another lapses sooner.
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({252}), true, now), "Expires in 5 min");
    // 600 seconds are exactly 10 minutes and are not rounded up to 11. With several clients the
    // sentence says whose expiry it means.
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({600, 30, 90}), true, now), "The first expires in 10 min");
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({10}), true, now), "Expires in 1 min");
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({60, 60}), false, now),
              "Review this request on your computer in a browser");

    EXPECT_EQ(WaitingClientsText::rowDetail(clients({10})[0], true, now), "Asks to connect \u00B7 expires in 1 min");
    // 121 seconds are just over two minutes and read as 3, so the time shown is not shorter than
    // the time left.
    EXPECT_EQ(WaitingClientsText::rowDetail(clients({121})[0], true, now), "Asks to connect \u00B7 expires in 3 min");
    EXPECT_EQ(WaitingClientsText::rowDetail(clients({121})[0], false, now),
              "Asks to connect \u00B7 review it on your computer in a browser");
}

TEST(WaitingClientsTextTest, EveryWayTheOwnerCouldNotBeAskedIsSaidForAPersonWithWhatToDo) {
    // The last two rows have no sentence because the owner could be asked, whatever the answer
    // was.
    const std::pair<OwnerConfirmation, const char*> answers[] = {
        {OwnerConfirmation::noAgent,
         "Velmora cannot ask for your password: no password prompt is running on this desktop. Log out and back in, "
         "then try again."},
        {OwnerConfirmation::actionNotInstalled,
         "Velmora cannot ask for your password: part of Velmora is missing. Reinstall Velmora, then try again."},
        // Absent is said as absent; only polkit that is there can be silent.
        {OwnerConfirmation::noPolkit,
         "Velmora cannot ask for your password: this device has no password service (polkit). Install polkit, or ask "
         "whoever looks after this device."},
        {OwnerConfirmation::polkitFailed,
         "Velmora cannot ask for your password: the password service of this device (polkit) is not responding. Try "
         "again in a moment."},
        {OwnerConfirmation::confirmed, ""},
        {OwnerConfirmation::notConfirmed, ""},
    };
    for (const auto& [answer, sentence] : answers) {
        SCOPED_TRACE(static_cast<int>(answer));
        EXPECT_EQ(WaitingClientsText::reviewProblem(answer), sentence);
        // Ties the two functions together: an answer counts as "could not ask" exactly when there
        // is a sentence for it. A new answer needs both, and a row here.
        EXPECT_EQ(couldNotAsk(answer), !std::string(sentence).empty());
    }
}

}  // namespace
