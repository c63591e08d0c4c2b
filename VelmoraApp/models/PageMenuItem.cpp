/*
 * Builds the More menu by asking the navigation policy two things about the page: its kind and its
 * sharing address. The first decides whether there is a menu at all, the second only whether
 * Sharing leads it.
 */
#include "VelmoraApp/models/PageMenuItem.h"

#include "VelmoraApp/models/AddToHomeScreenContent.h"

namespace velmora {

std::vector<PageMenuItem> PageMenuItem::forPage(const WebNavigationPolicy& policy,
                                                const std::optional<Url>& shownPage) {
    std::vector<PageMenuItem> items;
    if (policy.homeScreenPage(shownPage).kind != HomeScreenPage::Kind::thing) return items;
    if (policy.sharingAddress(shownPage)) {
        items.emplace_back(Kind::sharing, "Sharing", "system-users-symbolic", "velmora-home-sharing");
    }
    // From here on no test is needed, so a menu has either two entries or three.
    items.emplace_back(Kind::addToDock, AddToHomeScreenContent::menuTitle(), "view-pin-symbolic", "velmora-home-add-to-dock");
    items.emplace_back(Kind::openInBrowser, "Open in Browser", "web-browser-symbolic", "velmora-home-open-in-browser");
    return items;
}

std::ostream& operator<<(std::ostream& out, const PageMenuItem& item) {
    return out << "PageMenuItem(" << item.title << ", " << item.identifier << ")";
}

}  // namespace velmora
