#include <gtest/gtest.h>

#include <vector>

#include "VelmoraApp/models/WaitingClientsText.h"

using namespace velmora;

namespace {

const Date now{1'800'000'000};

std::vector<WaitingClient> clients(std::vector<double> secondsLeft) {
    std::vector<WaitingClient> out;
    const char* labels[] = {"Desk", "Phone", "Laptop", "Watch"};
    for (std::size_t i = 0; i < secondsLeft.size(); ++i) {
        out.emplace_back(static_cast<std::int64_t>(i), labels[i % 4], now.adding(secondsLeft[i]));
    }
    return out;
}

TEST(WaitingClientsTextTest, TheBannerNamesTheFirstClientAndCountsTheOthers) {
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({252})), "Desk asks to connect");
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({60, 60})), "Desk and 1 other client ask to connect");
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({60, 60, 60})), "Desk and 2 other clients ask to connect");
    EXPECT_EQ(WaitingClientsText::noticeTitle(clients({60, 60, 60, 60})), "Desk and 3 other clients ask to connect");
}

TEST(WaitingClientsTextTest, MinutesLeftAreTheFirstClientsRoundedUpAndOnlyWhereAReviewCanOpen) {
    // 4.2 minutes read 5; the first client counts even when another lapses sooner.
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({252}), true, now), "Expires in 5 min");
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({600, 30, 90}), true, now), "The first expires in 10 min");
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({10}), true, now), "Expires in 1 min");
    EXPECT_EQ(WaitingClientsText::noticeSubtitle(clients({60, 60}), false, now),
              "Review this request on your computer in a browser");

    EXPECT_EQ(WaitingClientsText::rowDetail(clients({10})[0], true, now), "Asks to connect \u00B7 expires in 1 min");
    EXPECT_EQ(WaitingClientsText::rowDetail(clients({121})[0], true, now), "Asks to connect \u00B7 expires in 3 min");
    EXPECT_EQ(WaitingClientsText::rowDetail(clients({121})[0], false, now),
              "Asks to connect \u00B7 review it on your computer in a browser");
}

}  // namespace
