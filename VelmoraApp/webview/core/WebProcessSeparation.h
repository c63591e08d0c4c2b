#pragma once

#include <optional>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// Keeps the computer's own pages (Home, its settings, the Secrets page) and
// the pages of its Things, which the owner's agent builds, out of each
// other's web process within one view. Both are one site, and WebKit keeps a
// navigation within a site in the view's current process: a main-frame
// navigation from one side to the other has to start again in a new one.
// Pages of neither side (about:blank) change nothing. Main thread only.
class WebProcessSeparation {
public:
    // A main-frame page committed in the view's web process.
    void committed(const WebNavigationPolicy& policy, const std::optional<Url>& page);
    // The view's web process ended or was replaced: the next one has run no page.
    void processEnded();

    // Whether a main-frame page at `url` would run in a process that has run
    // a page of the other side.
    bool crosses(const WebNavigationPolicy& policy, const Url& url) const;

private:
    bool ranOwnerPage_ = false;
    bool ranThingPage_ = false;
};

}  // namespace velmora
