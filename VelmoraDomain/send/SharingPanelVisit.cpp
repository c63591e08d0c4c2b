/*
 * Decides from each page shown whether a visit to the sharing panel has ended, and how. The one
 * thing remembered between calls is whether the panel has appeared; until then no page ends the
 * visit. The order of the checks in exit matters, since the panel and Home share the same root
 * path.
 */
#include "VelmoraDomain/send/SharingPanelVisit.h"

#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

namespace {

constexpr std::string_view sharingFragmentPrefix = "sharing=";

bool hasEmptyOrRootPath(const Url& url) {
    return url.path().empty() || url.path() == "/";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const SharingPanelExit& exit) {
    if (exit.kind() == SharingPanelExit::Kind::closed) return out << "closed";
    return out << "went(" << exit.address()->text() << ")";
}

bool SharingPanelVisit::isSharingPanel(const std::optional<Url>& url) const {
    if (!url || WebOrigin::fromURL(*url) != policy.ownerOrigin() || !hasEmptyOrRootPath(*url)) return false;
    const std::optional<std::string>& fragment = url->fragment();
    // A bare "sharing=" is not the panel; at least one character must follow.
    return fragment && fragment->starts_with(sharingFragmentPrefix) && fragment->size() > sharingFragmentPrefix.size();
}

std::optional<SharingPanelExit> SharingPanelVisit::exit(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    if (isSharingPanel(url)) {
        arrived = true;
        return std::nullopt;
    }
    const std::optional<WebOrigin> origin = WebOrigin::fromURL(*url);
    // A web-session exchange in progress and the control origin's sign-in
    // pages are steps on the way, not a departure.
    if (origin == policy.ownerOrigin() && url->path() == WebSessionExchange::path) return std::nullopt;
    // Without the first test, a page with no origin could match an absent control origin and be
    // passed over.
    if (policy.controlOrigin() && origin == policy.controlOrigin()) return std::nullopt;
    if (!arrived) return std::nullopt;
    // The panel was ruled out above, so the owner's root means Home here, even with some other
    // fragment.
    if (origin == policy.ownerOrigin() && hasEmptyOrRootPath(*url)) return SharingPanelExit::closed();
    return SharingPanelExit::went(*url);
}

}  // namespace velmora
