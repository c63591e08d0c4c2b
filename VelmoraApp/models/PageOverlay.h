#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraApp/models/OwnerPageUnavailableContent.h"
#include "VelmoraApp/models/TabPage.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// What a tab's page screen lays over its web view for one load state: the
// busy indicator while the page opens, nothing once it is shown, the
// page-unavailable view when it did not open.
struct PageOverlay {
    enum class Kind { indicator, none, unavailable };

    // What the page-unavailable view is given.
    struct Unavailable {
        OwnerPageUnavailableReason reason;
        std::string name;
        std::string failureDetail;
        Url address;
        std::string identifier;

        bool operator==(const Unavailable&) const = default;
    };

    static constexpr const char* failureDetailText = "Your computer may be restarting or offline. Settings still opens.";

    Kind kind = Kind::none;
    // The indicator's accessible label ("Opening Home"); empty otherwise.
    std::string accessibilityLabel;
    // The indicator's widget name; empty otherwise.
    std::string identifier;
    std::optional<Unavailable> unavailable;

    static PageOverlay make(HomeLoadState state, TabPage root, const HomeDocument& document);

    bool operator==(const PageOverlay&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageOverlay& overlay);

}  // namespace velmora
