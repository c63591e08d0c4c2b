/*
 * Remembers which sides' pages the current web process has run, and answers from that whether a
 * navigation would mix them. Commits only ever add to this memory; `processEnded` alone clears it,
 * so a missed call would leave the next process judged by the last one's pages.
 */
#include "VelmoraApp/webview/core/WebProcessSeparation.h"

#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

namespace {

enum class Side { none, owner, thing };

Side sideOf(const WebNavigationPolicy& policy, const Url& url) {
    const auto origin = WebOrigin::fromURL(url);
    if (!origin) {
        return Side::none;
    }
    if (*origin == policy.ownerOrigin()) {
        return Side::owner;
    }
    return policy.isThingOrigin(*origin) ? Side::thing : Side::none;
}

}  // namespace

void WebProcessSeparation::committed(const WebNavigationPolicy& policy, const std::optional<Url>& page) {
    if (!page) {
        return;
    }
    switch (sideOf(policy, *page)) {
        case Side::owner:
            ranOwnerPage_ = true;
            return;
        case Side::thing:
            ranThingPage_ = true;
            return;
        case Side::none:
            return;
    }
}

void WebProcessSeparation::processEnded() {
    ranOwnerPage_ = false;
    ranThingPage_ = false;
}

bool WebProcessSeparation::crosses(const WebNavigationPolicy& policy, const Url& url) const {
    switch (sideOf(policy, url)) {
        case Side::owner:
            // The other side's flag counts, not the page now shown: after an owner page and then
            // about:blank, a Thing's page still crosses.
            return ranThingPage_;
        case Side::thing:
            return ranOwnerPage_;
        case Side::none:
            return false;
    }
    return false;
}

}  // namespace velmora
