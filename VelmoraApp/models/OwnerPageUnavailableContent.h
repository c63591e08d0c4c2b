#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Why a page of the owner's computer is not shown.
enum class OwnerPageUnavailableReason {
    failed,      // the computer did not answer
    notOffered,  // its software is too old to open the page in the app
};

// One button of the page-unavailable view.
struct OwnerPageUnavailableAction {
    enum class Kind {
        openAddress,  // hands the page's address to the default browser
        retry,        // the caller loads its page again
    };

    OwnerPageUnavailableAction(Kind kind, std::string title, std::string identifier, bool prominent)
        : kind(kind), title(std::move(title)), identifier(std::move(identifier)), prominent(prominent) {}

    Kind kind;
    std::string title;
    std::string identifier;
    bool prominent;  // filled capsule rather than outlined
};

// What the page-unavailable view shows for one reason, kept apart from GTK
// so that the choice of texts and buttons can be checked on its own.
struct OwnerPageUnavailableContent {
    std::string containerIdentifier;
    std::string headingIdentifier;
    std::string descriptionIdentifier;
    std::string iconName;  // a symbolic icon of the desktop's theme
    std::string heading;
    std::string description;  // plain text, possibly empty
    std::vector<OwnerPageUnavailableAction> actions;  // in the order shown

    // `name` is the page's display name, `failureDetail` the description of
    // the `failed` form (used as given), `identifier` the stem of the
    // accessibility identifiers.
    static OwnerPageUnavailableContent make(OwnerPageUnavailableReason reason, std::string_view name,
                                            std::string_view failureDetail, std::string_view identifier);
};

}  // namespace velmora
