#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VelmoraDomain/HomeScreenPage.h"

namespace velmora {

// What the add-to-Dock sheet says, apart from GTK: its numbered steps and
// the names of its parts.
struct AddToHomeScreenContent {
    // One numbered instruction: the text shown, and the same sentence as
    // assistive technology reads it.
    struct Step {
        std::string text;
        std::string spoken;

        bool operator==(const Step&) const = default;
    };

    // The three steps, in order; the first names the page ("Home", or
    // "this page" for a Thing page).
    static std::vector<Step> steps(HomeScreenPage::Kind kind);

    static constexpr std::string_view title = "Add to Dock";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view continueTitle = "Continue in Safari";

    static constexpr std::string_view identifier = "velmora-add-to-dock";
    static constexpr std::string_view cancelIdentifier = "velmora-add-to-dock-cancel";
    static constexpr std::string_view addressIdentifier = "velmora-add-to-dock-address";
    static constexpr std::string_view continueIdentifier = "velmora-add-to-dock-continue";
    // "velmora-add-to-dock-step-" + the step's position, counting from 0.
    static std::string stepIdentifier(std::size_t position);
};

}  // namespace velmora
