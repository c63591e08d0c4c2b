/*
 * Checks that a page's address is the origin, with its port and IPv6 brackets kept, followed by a
 * fixed path under /_system.
 */
#include <gtest/gtest.h>

#include "VelmoraApp/models/ComputerPage.h"

using namespace velmora;

namespace {

TEST(ComputerPageTest, PagesLieUnderSystemOnTheOrigin) {
    const auto origin = *WebOrigin::parse("https://box.example:8443");
    EXPECT_EQ(url(ComputerPage::settings, origin).text(), "https://box.example:8443/_system");
    EXPECT_EQ(url(ComputerPage::clientAccess, origin).text(), "https://box.example:8443/_system/agents");
    EXPECT_EQ(url(ComputerPage::settings, *WebOrigin::parse("http://[::1]:8080")).text(),
              "http://[::1]:8080/_system");
}

}  // namespace
