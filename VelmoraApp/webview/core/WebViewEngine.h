#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraApp/webview/core/WebActionRequest.h"
#include "VelmoraApp/webview/core/WebSessionExchangeGate.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebSessionTicket.h"

namespace velmora {

// The identity of one main-frame load of a web view.
using WebNavigationId = std::uint64_t;

// A page request: the protocol's default cache policy and this timeout.
struct WebLoadRequest {
    static constexpr std::chrono::seconds defaultTimeout{60};

    Url url;
    std::chrono::seconds timeout = defaultTimeout;

    explicit WebLoadRequest(Url url) : url(std::move(url)) {}
    bool operator==(const WebLoadRequest&) const = default;
};

// One entry of a web view's history.
struct WebBackItem {
    std::uint64_t id;  // the same entry keeps its id
    Url url;

    WebBackItem(std::uint64_t id, Url url) : id(id), url(std::move(url)) {}
    bool operator==(const WebBackItem&) const = default;
};

enum class CookieSameSite { lax };

// The one-time cookie that carries a ticket's verifier to its redeem
// address: host-only, for every path, never sent to script or over plain
// http, and gone when the ticket expires.
struct ExchangeCookie {
    std::string name;
    std::string value;
    std::string domain;  // the redeem address's host as written (percent-encoded)
    std::string path = "/";
    bool secure = true;
    bool httpOnly = true;
    CookieSameSite sameSite = CookieSameSite::lax;
    Date expires;

    // None when the redeem address has no host.
    static std::optional<ExchangeCookie> forTicket(const WebSessionTicket& ticket);

    bool operator==(const ExchangeCookie&) const = default;
};

VELMORA_REDACTED_DESCRIPTION(ExchangeCookie, "<redacted exchange cookie>")

// A website data store as far as the session exchange needs it. Web views
// that share a store share its cookies and its exchange gate. Answers come
// from the main loop, never inside the call.
class WebViewDataStore {
public:
    virtual ~WebViewDataStore() = default;

    // Whether a cookie named `name` has exactly `host` (lower-cased) as its
    // domain: a leading-dot or parent domain does not count; path, expiry
    // and the secure flag are not looked at.
    virtual void hasCookie(std::string name, std::string host, std::move_only_function<void(bool)> answer) = 0;
    // Stores the cookie; `stored` tells whether the store now holds it.
    virtual void addCookie(ExchangeCookie cookie, std::move_only_function<void(bool stored)> done) = 0;
    // The gate of this store; the same gate for every view on it.
    virtual std::shared_ptr<WebSessionExchangeGate> exchangeGate() = 0;
};

// The few calls the web view's coordinators make of the engine. Load calls
// return the identity the engine's later events for that load will carry.
class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;

    virtual std::optional<Url> currentAddress() const = 0;
    // Newest entry first.
    virtual std::vector<WebBackItem> backList() const = 0;
    // The entry of the page shown.
    virtual std::optional<WebBackItem> currentItem() const = 0;
    virtual bool canGoBack() const = 0;

    virtual WebNavigationId load(const WebLoadRequest& request) = 0;
    // Loads a request this engine gave with a navigation action, as it is.
    virtual WebNavigationId loadActionRequest(const WebActionRequest& request) = 0;
    virtual WebNavigationId loadText(const std::string& html, const Url& baseAddress) = 0;
    virtual WebNavigationId reload() = 0;
    virtual void stop() = 0;
    virtual WebNavigationId goTo(const WebBackItem& item) = 0;
    virtual void goBack() = 0;

    virtual std::shared_ptr<WebViewDataStore> dataStore() = 0;
};

}  // namespace velmora
