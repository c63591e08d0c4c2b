#include <gtest/gtest.h>

#include <cmath>

#include "VelmoraApp/webview/core/WebPageChrome.h"

using namespace velmora;

namespace {

// The grey whose relative luminance is `luminance`.
PageColor grey(double luminance) {
    const double c = 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    return PageColor(c, c, c);
}

TEST(WebPageChrome, isDarkBelowFourTenthsLuminanceIgnoringAlpha) {
    EXPECT_TRUE(WebPageChrome::isDark(grey(0.39)));
    EXPECT_FALSE(WebPageChrome::isDark(grey(0.41)));
    EXPECT_TRUE(WebPageChrome::isDark(PageColor(0, 0, 0, 0)));
    EXPECT_FALSE(WebPageChrome::isDark(PageColor(1, 1, 1, 0.1)));
    // Green weighs most: pure green is light, pure blue and red are dark.
    EXPECT_FALSE(WebPageChrome::isDark(PageColor(0, 1, 0)));
    EXPECT_TRUE(WebPageChrome::isDark(PageColor(0, 0, 1)));
    EXPECT_TRUE(WebPageChrome::isDark(PageColor(1, 0, 0)));
    // The low end is linear: 0.04 is 0.04 / 12.92, far below 0.4.
    EXPECT_TRUE(WebPageChrome::isDark(PageColor(0.04, 0.04, 0.04)));
}

TEST(WebPageChrome, trimsTitlesAndJudgesTheThemeColour) {
    const auto chrome = WebPageChrome::make(" \n\u00A0Photos — Home\t\n", PageColor(0.1, 0.1, 0.1), 0.5, true);
    EXPECT_EQ(chrome.title, "Photos — Home");
    EXPECT_TRUE(chrome.themeIsDark);
    EXPECT_EQ(chrome.progress, 0.5);
    EXPECT_TRUE(chrome.isLoading);

    const auto blank = WebPageChrome::make(" \n \r\n", std::nullopt, 1, false);
    EXPECT_EQ(blank.title, std::nullopt);
    EXPECT_FALSE(blank.themeIsDark);
    EXPECT_EQ(WebPageChrome::make(std::nullopt, std::nullopt, 0, false), WebPageChrome());
}

}  // namespace
