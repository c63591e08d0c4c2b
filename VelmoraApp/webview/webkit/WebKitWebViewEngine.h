#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/webview/core/NavigationTracker.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraApp/webview/webkit/WebKitPageArrivals.h"
#include "VelmoraApp/webview/core/WebViewEngine.h"
#include "VelmoraApp/webview/core/WebViewEngineEvents.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace velmora {

// The web engine of an owner web view over a WebKitWebView: load calls with
// identities (a NavigationTracker ties WebKit's load events to them), the
// back-forward list with stable entry ids, and WebKit's signals turned into
// the coordinator's events: navigation and response decisions, new windows
// (never made), load progress, what arrives of the page, failures (WebKit never shows its own error
// page), the web process ending, the address, the back state and the
// page's chrome.
//
// WebKit does not tell whether a navigation action is for the main frame;
// see the judgement in the source file.
//
// Main thread only. Call detach() before the events' owner goes.
class WebKitWebViewEngine final : public WebViewEngine {
public:
    // Holds a reference on `view`, which must use `store`'s network session.
    WebKitWebViewEngine(WebKitWebView* view, std::shared_ptr<WebKitDataStore> store, WebViewEngineEvents& events);
    ~WebKitWebViewEngine() override;
    WebKitWebViewEngine(const WebKitWebViewEngine&) = delete;
    WebKitWebViewEngine& operator=(const WebKitWebViewEngine&) = delete;

    WebKitWebView* webView() const { return view_; }
    const NavigationTracker& tracker() const { return tracker_; }

    // Reports the page's chrome as it is now (once, after attaching).
    void reportChrome();
    // Stops every report: signals are disconnected and queued work dropped.
    void detach();

    std::optional<Url> currentAddress() const override;
    std::vector<WebBackItem> backList() const override;
    std::optional<WebBackItem> currentItem() const override;
    bool canGoBack() const override;

    WebNavigationId load(const WebLoadRequest& request) override;
    WebNavigationId loadActionRequest(const WebActionRequest& request) override;
    WebNavigationId loadText(const std::string& html, const Url& baseAddress) override;
    WebNavigationId reload() override;
    void stop() override;
    WebNavigationId goTo(const WebBackItem& item) override;
    void goBack() override;

    std::shared_ptr<WebViewDataStore> dataStore() override { return store_; }

private:
    struct Handlers;

    // Our load calls: the tracker's request, then the WebKit call, which
    // waits for the main loop when made inside one of WebKit's signals.
    WebNavigationId request(const std::string& address, std::move_only_function<void()> call);
    void flushCalls();
    void post(std::move_only_function<void()> job);
    // The main-frame judgement of a navigation action (see the source file).
    bool isMainFrameAction(const std::string& address, bool isRedirect, bool userInitiated);
    bool isOurWaitingRequest(const std::string& address);
    // Where a main-frame server redirect comes from: the address the load
    // under way has reached (see the source file).
    std::optional<Url> redirectSource() const;
    // Answers a response decision; returns TRUE (handled).
    int decideResponse(WebKitResponsePolicyDecision* decision);
    void pageDataArrived(const PageArrival& arrival);

    WebKitWebView* view_ = nullptr;
    std::shared_ptr<WebKitDataStore> store_;
    WebViewEngineEvents* events_ = nullptr;  // null once detached
    NavigationTracker tracker_;
    WebKitPageArrivals arrivals_;
    // Our requests still waiting for their start, with their addresses.
    std::vector<std::pair<NavigationTracker::Id, std::string>> requested_;
    // Addresses of the latest main-frame actions that were allowed.
    std::deque<std::string> mainFrameAllowed_;
    // WebKit calls held back while one of WebKit's signals runs.
    std::deque<std::move_only_function<void()>> pendingCalls_;
    bool flushPosted_ = false;
    int inSignal_ = 0;
    bool canGoBack_ = false;
    mutable std::uint64_t lastItemId_ = 0;
    LifetimeToken lifetime_;
};

}  // namespace velmora
