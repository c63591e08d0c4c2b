/*
 * Builds the sheet's instructions from fixed sentences, of which only the first depends on the
 * kind of page.
 */
#include "VelmoraApp/AddToHomeScreenContent.h"

namespace velmora {

std::vector<AddToHomeScreenContent::Step> AddToHomeScreenContent::steps(HomeScreenPage::Kind kind) {
    // Any kind other than home reads as "this page", so a kind added later would too.
    const std::string pageWord = kind == HomeScreenPage::Kind::home ? "Home" : "this page";
    const std::vector<std::string> sentences{
        "Safari opens " + pageWord + ". Sign in if it asks: it does not share this app's sign-in.",
        "In Safari, choose File, then Add to Dock.",
        "Click Add. The Dock icon opens the page in its own window, not in this app, and may ask you to sign in "
        "once more.",
    };
    std::vector<Step> made;
    for (const auto& sentence : sentences) made.push_back(Step{sentence, sentence});
    return made;
}

// The third step, at position 2, gets "velmora-add-to-dock-step-2".
std::string AddToHomeScreenContent::stepIdentifier(std::size_t position) {
    return std::string(identifier) + "-step-" + std::to_string(position);
}

}  // namespace velmora
