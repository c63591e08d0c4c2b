/*
 * Maps a load state to the overlay drawn over the web view, worded for Home or for the agent by
 * the tab's root page. Each state fills only the fields its kind uses, and loaded leaves them all
 * at their defaults. Printing relies on this pairing, so an overlay put together by hand must keep
 * it too.
 */
#include "VelmoraApp/models/PageOverlay.h"

namespace velmora {

PageOverlay PageOverlay::make(HomeLoadState state, TabPage root, const HomeDocument& document) {
    // A root other than home gets the agent's wording and identifiers.
    const bool home = root == TabPage::home;
    PageOverlay overlay;
    switch (state) {
        case HomeLoadState::loading:
            overlay.kind = Kind::indicator;
            overlay.accessibilityLabel = std::string("Opening ") + (home ? "Home" : "your agent");
            overlay.identifier = home ? "velmora-home-loading" : "velmora-agent-loading";
            return overlay;
        case HomeLoadState::loaded:
            return overlay;
        case HomeLoadState::failed:
        case HomeLoadState::notOffered:
            // Both states share this branch and differ only in the reason. The detail text is
            // passed for both, although OwnerPageUnavailableContent::make shows it only for
            // failed.
            overlay.kind = Kind::unavailable;
            // Every document kind carries its address (a bundled one as its base).
            overlay.unavailable = Unavailable{
                state == HomeLoadState::failed ? OwnerPageUnavailableReason::failed
                                               : OwnerPageUnavailableReason::notOffered,
                home ? "Home" : "Your agent",
                failureDetailText,
                document.url(),
                home ? "velmora-home" : "velmora-agent",
            };
            return overlay;
    }
    return overlay;
}

std::ostream& operator<<(std::ostream& out, const PageOverlay& overlay) {
    switch (overlay.kind) {
        case PageOverlay::Kind::indicator:
            return out << "indicator(" << overlay.accessibilityLabel << ")";
        case PageOverlay::Kind::none:
            return out << "none";
        case PageOverlay::Kind::unavailable:
            // Dereferenced without a test: the unavailable kind must come with its payload, as
            // make provides.
            return out << "unavailable(" << overlay.unavailable->identifier << ", "
                       << (overlay.unavailable->reason == OwnerPageUnavailableReason::failed ? "failed" : "notOffered")
                       << ")";
    }
    return out;
}

}  // namespace velmora
