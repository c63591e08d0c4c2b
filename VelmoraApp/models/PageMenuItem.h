#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// One entry of a page's More menu. None is ever disabled.
struct PageMenuItem {
    enum class Kind { sharing, addToDock, openInBrowser };

    Kind kind;
    std::string title;
    std::string iconName;    // a symbolic icon of the desktop's theme
    std::string identifier;  // the widget name

    PageMenuItem(Kind kind, std::string title, std::string iconName, std::string identifier)
        : kind(kind), title(std::move(title)), iconName(std::move(iconName)), identifier(std::move(identifier)) {}

    // The More menu of the page shown, in order; empty when the page gets no
    // menu (anything but a page that can be pinned). Sharing is offered only
    // while the page has a sharing address.
    static std::vector<PageMenuItem> forPage(const WebNavigationPolicy& policy, const std::optional<Url>& shownPage);

    bool operator==(const PageMenuItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageMenuItem& item);

}  // namespace velmora
