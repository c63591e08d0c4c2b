#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopTimer.h"
#include "VelmoraApp/webview/core/WebViewEngineEvents.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _GCancellable GCancellable;

namespace velmora {

// What arrives of a WebKitWebView's committed page. WebKitGTK reports when
// each of the page's resources starts, is answered and ends, but none of
// their bytes: the document's bytes are read back from its main resource
// while it is still coming in, every `documentPoll`.
//
// Main thread only. Call detach() before `changed`'s owner goes.
class WebKitPageArrivals {
public:
    static constexpr std::chrono::milliseconds documentPoll{250};

    // `changed` hears every arrival of a committed page, and the state at
    // the commit itself.
    WebKitPageArrivals(WebKitWebView* view, std::function<void(const PageArrival&)> changed);
    ~WebKitPageArrivals();
    WebKitPageArrivals(const WebKitPageArrivals&) = delete;
    WebKitPageArrivals& operator=(const WebKitPageArrivals&) = delete;

    // A main-frame load started: what arrives now is the old page's.
    void loadStarted();
    // Its page committed: from now on its arrivals are reported.
    void loadCommitted();
    void detach();

private:
    struct Handlers;
    struct Resource {
        WebKitWebResource* resource;  // a reference held
        bool answered = false;
    };

    void watchDocument(WebKitWebResource* resource);
    void watchResource(WebKitWebResource* resource);
    void forgetResources();
    void forgetDocument();
    void resourceAnswered(WebKitWebResource* resource);
    void resourceEnded(WebKitWebResource* resource);
    void pollDocument();
    void report();

    WebKitWebView* view_ = nullptr;  // null once detached
    std::function<void(const PageArrival&)> changed_;
    bool committed_ = false;
    WebKitWebResource* document_ = nullptr;  // a reference held
    GCancellable* documentRead_ = nullptr;
    MainLoopTimer poll_;
    std::vector<Resource> resources_;
    PageArrival arrival_;
    LifetimeToken lifetime_;
};

}  // namespace velmora
