#pragma once

#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// How a visit of the sharing panel ended.
class SharingPanelExit {
public:
    enum class Kind { went, closed };

    // The owner left the panel for another page.
    static SharingPanelExit went(Url address) { return SharingPanelExit(Kind::went, std::move(address)); }
    // The owner came back to Home.
    static SharingPanelExit closed() { return SharingPanelExit(Kind::closed, std::nullopt); }

    Kind kind() const { return kind_; }
    // Present exactly for `went`.
    const std::optional<Url>& address() const { return address_; }

    bool operator==(const SharingPanelExit&) const = default;

private:
    SharingPanelExit(Kind kind, std::optional<Url> address) : kind_(kind), address_(std::move(address)) {}

    Kind kind_;
    std::optional<Url> address_;
};

std::ostream& operator<<(std::ostream& out, const SharingPanelExit& exit);

// One stay of the sharing sheet: it ends once the panel has been shown and
// the owner moves on.
struct SharingPanelVisit {
    explicit SharingPanelVisit(WebNavigationPolicy policy) : policy(std::move(policy)) {}

    WebNavigationPolicy policy;
    // Whether the panel has been shown during this visit.
    bool arrived = false;

    // Called after every change of the page shown.
    std::optional<SharingPanelExit> exit(const std::optional<Url>& url);

    // The panel itself: the owner's root with a "sharing=..." fragment.
    bool isSharingPanel(const std::optional<Url>& url) const;

    bool operator==(const SharingPanelVisit&) const = default;
};

}  // namespace velmora
