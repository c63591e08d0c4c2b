#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "VelmoraApp/webview/core/NavigationTracker.h"
#include "VelmoraApp/webview/core/WebPageChrome.h"
#include "VelmoraApp/webview/core/WebViewNavigationDecisions.h"

namespace velmora {

// Why a main-frame load ended without its page.
enum class WebLoadError {
    cancelled,                  // stopped, or replaced by a newer load
    interruptedByPolicyChange,  // a decision cancelled it or turned it into a download
    other,
};

// What has arrived so far of the page a main-frame load committed. The
// engine sees its document's bytes, but of its other resources (styles,
// scripts, images, frames) only when each starts, is answered and ends.
struct PageArrival {
    std::uint64_t documentBytes = 0;
    bool documentWhole = false;
    // Resources whose answer has begun and not yet ended.
    std::size_t resourcesArriving = 0;

    bool operator==(const PageArrival&) const = default;
};

// What a web engine tells the coordinator of its view, on the main thread.
// Load events carry the load they belong to (see NavigationTracker): only
// the latest load's reports should change what the view shows.
class WebViewEngineEvents {
public:
    virtual ~WebViewEngineEvents() = default;

    // Called once per action or response; the answer is handed to the engine
    // right away. An action without a target frame (a new window) that should
    // load in this view is loaded by the coordinator itself, through the
    // action's own request.
    virtual WebPolicyAnswer decideAction(const WebNavigationAction& action) = 0;
    virtual WebPolicyAnswer decideResponse(const WebNavigationResponse& response) = 0;

    // A main-frame load began (ours or the page's).
    virtual void started(const NavigationTracker::Report& load) = 0;
    virtual void redirected(const NavigationTracker::Report& load) = 0;
    virtual void committed(const NavigationTracker::Report& load) = 0;
    virtual void finished(const NavigationTracker::Report& load) = 0;
    virtual void failed(const NavigationTracker::Report& load, WebLoadError error) = 0;
    virtual void webProcessTerminated() = 0;
    // Something of the committed page of `load` arrived: more of its
    // document, or one of its resources started, was answered or ended.
    virtual void pageDataArrived(const NavigationTracker::Report& load, const PageArrival& arrival) = 0;

    // Reported from the main loop after the change, not inside it.
    virtual void canGoBackChanged(bool canGoBack) = 0;
    // The engine's current address changed; read it from the engine.
    virtual void locationChanged() = 0;
    // Reported inside the change.
    virtual void chromeChanged(const WebPageChrome& chrome) = 0;
};

}  // namespace velmora
