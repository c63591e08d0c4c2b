/*
 * Builds the install sheet's wording as plain strings: the browser picks one of two sets of
 * sentences, the page kind fills in how the page is named, and each sentence becomes one step.
 */
#include "VelmoraApp/models/AddToHomeScreenContent.h"

namespace velmora {

std::vector<AddToHomeScreenContent::Step> AddToHomeScreenContent::steps(HomeScreenPage::Kind kind,
                                                                        Browser browser) {
    const std::string pageWord = kind == HomeScreenPage::Kind::home ? "Home" : "this page";
    const std::string signIn = ". Sign in if it asks: it does not share this app's sign-in.";
    // Starts with a space because it is joined straight onto the subject of the last step, "The
    // new web application" or "The app it makes".
    const std::string ownWindow =
        " opens the page in its own window, not in this app, and may ask you to sign in once more.";
    std::vector<std::string> sentences;
    // The menu item's name already ends in an ellipsis, so no full stop follows it.
    if (browser == Browser::gnomeWeb) {
        sentences = {
            "GNOME Web opens " + pageWord + signIn,
            "In GNOME Web, open the menu at the top right of the window, then choose " +
                std::string(gnomeWebMenuItem),
            "Confirm the name it offers. The new web application" + ownWindow,
        };
    } else {
        sentences = {
            "Your browser opens " + pageWord + signIn,
            "In your browser's menu, choose the item that installs the site as an app, if it has one.",
            "Confirm. The app it makes" + ownWindow,
        };
    }
    std::vector<Step> made;
    for (const auto& sentence : sentences) made.push_back(Step{sentence, sentence});
    return made;
}

std::string AddToHomeScreenContent::continueTitle(Browser browser) {
    return browser == Browser::gnomeWeb ? "Continue in GNOME Web" : "Continue in your browser";
}

// Position 2, the last of the three steps, gives "velmora-add-to-dock-step-2".
std::string AddToHomeScreenContent::stepIdentifier(std::size_t position) {
    return std::string(identifier) + "-step-" + std::to_string(position);
}

}  // namespace velmora
