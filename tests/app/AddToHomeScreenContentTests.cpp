/*
 * Pins the wording of the install steps, word for word, for the two browsers in the table, along
 * with the titles shown around them. Each row drives the same checks: steps are fetched once for
 * the home page and once for a thing page, then compared with the row and with each other. A last
 * test ties the sheet's title to the menu's.
 */
#include <gtest/gtest.h>

#include "VelmoraApp/models/AddToHomeScreenContent.h"

using namespace velmora;

namespace {

using Browser = AddToHomeScreenContent::Browser;

TEST(AddToHomeScreenContentTest, TheStepsNameTheBrowserAndThePage) {
    // A row holds three lines for home but one for thing, because the page kind changes the first
    // step alone.
    struct Case {
        Browser browser;
        std::vector<std::string> home;
        const char* thingFirst;
        const char* continueTitle;
    };
    const Case cases[] = {
        {Browser::gnomeWeb,
         {"GNOME Web opens Home. Sign in if it asks: it does not share this app's sign-in.",
          "In GNOME Web, open the menu at the top right of the window, then choose Install Site as Web "
          "Application\u2026",
          "Confirm the name it offers. The new web application opens the page in its own window, not in this app, "
          "and may ask you to sign in once more."},
         "GNOME Web opens this page. Sign in if it asks: it does not share this app's sign-in.",
         "Continue in GNOME Web"},
        {Browser::defaultBrowser,
         {"Your browser opens Home. Sign in if it asks: it does not share this app's sign-in.",
          "In your browser's menu, choose the item that installs the site as an app, if it has one.",
          "Confirm. The app it makes opens the page in its own window, not in this app, and may ask you to sign in "
          "once more."},
         "Your browser opens this page. Sign in if it asks: it does not share this app's sign-in.",
         "Continue in your browser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.continueTitle);
        const auto home = AddToHomeScreenContent::steps(HomeScreenPage::Kind::home, c.browser);
        const auto thing = AddToHomeScreenContent::steps(HomeScreenPage::Kind::thing, c.browser);
        // Stops the test before the loop indexes past a shorter list; the rows after this one then
        // go unchecked too.
        ASSERT_EQ(home.size(), 3u);
        ASSERT_EQ(thing.size(), 3u);
        for (std::size_t position = 0; position < 3; ++position) {
            EXPECT_EQ(home[position].text, c.home[position]);
            EXPECT_EQ(home[position].spoken, home[position].text);
            EXPECT_EQ(thing[position].spoken, thing[position].text);
            // Step 0 names the page, so it differs by kind; steps 1 and 2 must match as whole
            // values, not just in their text.
            if (position > 0) {
                EXPECT_EQ(thing[position], home[position]);
            }
        }
        EXPECT_EQ(thing[0].text, c.thingFirst);
        EXPECT_EQ(AddToHomeScreenContent::continueTitle(c.browser), c.continueTitle);
    }
}

TEST(AddToHomeScreenContentTest, TheSheetAndThePageMenuSayTheSameThing) {
    EXPECT_EQ(AddToHomeScreenContent::title, "Install as Web Application");
    // The menu's form is the sheet's title plus one ellipsis character, not three dots.
    EXPECT_EQ(AddToHomeScreenContent::menuTitle(), "Install as Web Application\u2026");
}

}  // namespace
