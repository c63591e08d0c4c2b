#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoraApp/webview/core/DownloadEvent.h"
#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraApp/webview/core/PageScope.h"
#include "VelmoraApp/webview/core/WebPageChrome.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraApp/webview/core/WebViewEngine.h"
#include "VelmoraApp/webview/core/WebViewLink.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// What the parent of an owner web view hands it each time the parent's
// state changes: the document to show, request counters (a value not yet
// acted on asks once) and where to report. Every callback runs on the main
// thread. Some fields are read only when the view is made (noted).
struct OwnerWebViewFields {
    using Leave = std::function<void(const Url&, const std::shared_ptr<WebViewDataStore>&)>;

    OwnerWebViewFields(HomeDocument document, WebNavigationPolicy policy, WebSessionOpener opener)
        : document(std::move(document)), policy(std::move(policy)), opener(std::move(opener)) {}

    HomeDocument document;
    WebNavigationPolicy policy;
    WebSessionOpener opener;  // at creation only
    std::int64_t loadGeneration = 0;
    std::int64_t backGeneration = 0;
    std::int64_t reloadGeneration = 0;
    std::optional<WebViewLink> link;
    std::function<void(HomeLoadState)> onStateChange = [](HomeLoadState) {};
    std::function<void(bool)> onCanGoBackChange = [](bool) {};
    std::function<void(WebSessionEnd)> onSessionEnd = [](WebSessionEnd) {};
    // Empty: the view offers no downloads.
    std::function<void(DownloadEvent)> onDownload;
    std::function<void(const std::optional<Url>&)> onPageChange = [](const std::optional<Url>&) {};
    std::function<void(const std::optional<Url>&)> onLocationChange = [](const std::optional<Url>&) {};
    // At creation only: a non-persistent store of the view's own.
    bool ownsCookieStore = false;
    // At creation only: the store to use, before every other choice.
    std::shared_ptr<WebViewDataStore> websiteDataStore;
    PageScope scope = PageScope::anyPage;
    // Empty: addresses out of scope load in place.
    Leave onLeave;
    std::int64_t homeGeneration = 0;
    std::function<void(const WebPageChrome&)> onChrome = [](const WebPageChrome&) {};
    // At creation only; callers pass OwnerWebViewFields::makeUserAgentName().
    std::string userAgentName = makeUserAgentName();
    // Empty: no agent-page probe (only the Home tab asks for one).
    std::function<void(bool)> onAgentFound;

    // "VelmoraApp/<short version, or 0> (agent-tab)", from the bundle's
    // short version string.
    static std::string makeUserAgentName();
};

}  // namespace velmora
