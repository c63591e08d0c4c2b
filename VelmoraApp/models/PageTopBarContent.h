#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraApp/models/PageMenuItem.h"
#include "VelmoraApp/models/TabPage.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// What the bar over a Home-tab page shows: only a loaded page other than
// Home gets one; Back while the view can go back; the host of a page on a
// Thing origin; the More menu of a page that can be pinned.
struct PageTopBarContent {
    bool shown = false;
    std::optional<std::string> thingHost;
    bool showsBack = false;
    std::vector<PageMenuItem> menu;  // empty: no More menu

    static PageTopBarContent make(HomeLoadState state, TabPage root, const WebNavigationPolicy& policy,
                                  const std::optional<Url>& shownPage, bool canGoBack);
    // The host of the page when it lies on a Thing origin.
    static std::optional<std::string> thingHostOf(const WebNavigationPolicy& policy,
                                                  const std::optional<Url>& shownPage);

    bool operator==(const PageTopBarContent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageTopBarContent& content);

}  // namespace velmora
