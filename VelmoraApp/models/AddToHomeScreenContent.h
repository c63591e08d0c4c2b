#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VelmoraApp/models/DockBrowserHandOver.h"
#include "VelmoraDomain/web/HomeScreenPage.h"

namespace velmora {

// What the install-as-web-application sheet says, apart from GTK: its
// numbered steps, which name the browser that will take the page, and the
// names of its parts.
struct AddToHomeScreenContent {
    using Browser = DockBrowserHandOver::Browser;

    // One numbered instruction: the text shown, and the same sentence as
    // assistive technology reads it.
    struct Step {
        std::string text;
        std::string spoken;

        bool operator==(const Step&) const = default;
    };

    // The three steps, in order; the first names the page ("Home", or
    // "this page" for a Thing page), all name what `browser` shows.
    static std::vector<Step> steps(HomeScreenPage::Kind kind, Browser browser);

    // The sheet's title; the page menu's item says the same, with an ellipsis.
    static constexpr std::string_view title = "Install as Web Application";
    static std::string menuTitle() { return std::string(title) + "\u2026"; }
    static constexpr std::string_view cancelTitle = "Cancel";
    // "Continue in GNOME Web", or "Continue in your browser".
    static std::string continueTitle(Browser browser);
    // GNOME Web's own menu item for it, as GNOME Web shows it.
    static constexpr std::string_view gnomeWebMenuItem = "Install Site as Web Application\u2026";

    static constexpr std::string_view identifier = "velmora-add-to-dock";
    static constexpr std::string_view cancelIdentifier = "velmora-add-to-dock-cancel";
    static constexpr std::string_view addressIdentifier = "velmora-add-to-dock-address";
    static constexpr std::string_view continueIdentifier = "velmora-add-to-dock-continue";
    // "velmora-add-to-dock-step-" + the step's position, counting from 0.
    static std::string stepIdentifier(std::size_t position);
};

}  // namespace velmora
