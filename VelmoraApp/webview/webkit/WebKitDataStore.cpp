/*
 * Wraps a WebKit network session so that its cookies, certificate errors and downloads follow one
 * set of rules. The first wrapper of a session attaches shared state to the session object and
 * later wrappers find it there, so the policy and the download signal are set up once per session.
 * Cookie questions go to the session's cookie manager and are answered later from the main loop,
 * with the callback kept on the heap in between. Downloads take another path: the session's signal
 * looks up the originating view in a process-wide table, then hands the download over or cancels
 * it.
 */
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"

#include <cmath>
#include <map>
#include <utility>

#include <webkit/webkit.h>

#include "VelmoraApp/runtime/MainThread.h"

namespace velmora {

namespace {

// GObject finds attached data by this text, so reading and writing the state must use the same
// key.
constexpr const char* stateKey = "velmora-data-store";

// Changes ASCII letters only, whatever the locale: "Example.COM" becomes "example.com", and bytes
// outside A to Z stay as they are.
std::string lowerCased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The keys are plain pointers without a reference. A view's entry must be removed before the view
// goes, or a later view at the same address would find the old handler.
std::map<WebKitWebView*, WebKitDataStore::DownloadHandler>& downloadHandlers() {
    static std::map<WebKitWebView*, WebKitDataStore::DownloadHandler> handlers;
    return handlers;
}

// A download nobody takes would be written to ~/Downloads: cancel it, and
// should it still ask for a destination, refuse that too.
void refuse(WebKitDownload* download) {
    // Connected before the cancel below, so a destination question raised by or after it already
    // meets the refusal. Returning TRUE ends the signal there, and WebKit's default choice of a
    // path does not run.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) -> gboolean {
                         webkit_download_cancel(refused);
                         return TRUE;
                     }),
                     nullptr);
    webkit_download_cancel(download);
}

void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto& handlers = downloadHandlers();
    // A download can start without a web view; it has no entry to look up and is refused like one
    // whose view registered nothing.
    const auto handler = view != nullptr ? handlers.find(view) : handlers.end();
    if (handler == handlers.end() || !handler->second) {
        refuse(download);
        return;
    }
    // A copy: the handler may replace itself.
    auto handle = handler->second;
    handle(download);
}

// Cookie list answers, delivered from the main loop.
using CookieList = std::move_only_function<void(GList* cookies)>;

// Takes back the callback that allCookies() put on the heap, so it is freed however this ends. A
// failed request gives a null list, which receivers see as no cookies. The list is freed once the
// callback returns, so a receiver must copy whatever it wants to keep.
void cookiesArrived(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieList> receive(static_cast<CookieList*>(data));
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    (*receive)(cookies);
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

void allCookies(WebKitCookieManager* manager, CookieList receive) {
    webkit_cookie_manager_get_all_cookies(manager, nullptr, cookiesArrived, new CookieList(std::move(receive)));
}

// `host` must already be in lower case, as only the cookie's domain is lowered here. The name must
// match in case, and the domain must match whole: a cookie for ".example.com" is not one for
// "example.com".
bool isCookie(SoupCookie* cookie, const std::string& name, const std::string& host) {
    const char* cookieName = soup_cookie_get_name(cookie);
    const char* domain = soup_cookie_get_domain(cookie);
    return cookieName != nullptr && domain != nullptr && name == cookieName && lowerCased(domain) == host;
}

}  // namespace

// What every wrapper of one network session shares; kept on the session.
struct WebKitDataStore::SessionState {
    std::shared_ptr<WebSessionExchangeGate> gate = WebSessionExchangeGate::make();
};

// Creates the state on first use. The early return for a known session keeps a second wrapper from
// connecting the download signal again, which would handle each download twice.
WebKitDataStore::SessionState& WebKitDataStore::stateOf(WebKitNetworkSession* session) {
    auto* state = static_cast<SessionState*>(g_object_get_data(G_OBJECT(session), stateKey));
    if (state != nullptr) {
        return *state;
    }
    state = new SessionState();
    // The session owns the state and deletes it when it is itself destroyed, so the gate outlives
    // any single wrapper.
    g_object_set_data_full(G_OBJECT(session), stateKey, state,
                           [](gpointer data) { delete static_cast<SessionState*>(data); });
    // A page's certificate problem is a failed load, never a question.
    webkit_network_session_set_tls_errors_policy(session, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    g_signal_connect(session, "download-started", G_CALLBACK(downloadStarted), nullptr);
    return *state;
}

std::shared_ptr<WebKitDataStore> WebKitDataStore::defaultStore() {
    return std::make_shared<WebKitDataStore>(webkit_network_session_get_default());
}

std::shared_ptr<WebKitDataStore> WebKitDataStore::ephemeral() {
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    // The wrapper takes a reference of its own, so the one from creation is dropped right after.
    auto store = std::make_shared<WebKitDataStore>(session);
    g_object_unref(session);
    return store;
}

WebKitDataStore::WebKitDataStore(WebKitNetworkSession* session)
    : session_(WEBKIT_NETWORK_SESSION(g_object_ref(session))) {
    // Called for its effect: the TLS policy and the download signal are in place before anyone can
    // get the session from this wrapper.
    stateOf(session_);
}

WebKitDataStore::~WebKitDataStore() {
    // A store may be held by what a task or a posted job captured: this is
    // where one that reached another thread would abort WebKit.
    assertOnMainThread();
    g_object_unref(session_);
}

void WebKitDataStore::trust(const WebKitTrustedCertificate& certificate) {
    GError* error = nullptr;
    GTlsCertificate* made = g_tls_certificate_new_from_pem(certificate.pem.c_str(), -1, &error);
    // Text that does not parse as a certificate adds no exception, and the caller is not told.
    if (made == nullptr) {
        g_clear_error(&error);
        return;
    }
    webkit_network_session_allow_tls_certificate_for_host(session_, made, certificate.host.c_str());
    g_object_unref(made);
}

void WebKitDataStore::hasCookie(std::string name, std::string host, std::move_only_function<void(bool)> answer) {
    host = lowerCased(std::move(host));
    // The callback captures nothing of this store, so the wrapper may be gone by the time the
    // answer arrives.
    allCookies(webkit_network_session_get_cookie_manager(session_),
               [name = std::move(name), host = std::move(host), answer = std::move(answer)](GList* cookies) mutable {
                   bool found = false;
                   for (GList* item = cookies; item != nullptr && !found; item = item->next) {
                       found = isCookie(static_cast<SoupCookie*>(item->data), name, host);
                   }
                   answer(found);
               });
}

namespace {

// Carries one addCookie() call through its two asynchronous steps, adding and reading back.
// Whichever step answers last frees it.
struct CookieAdding {
    WebKitCookieManager* manager;  // referenced
    std::string name;
    std::string value;
    std::string host;
    std::move_only_function<void(bool)> done;

    ~CookieAdding() {
        assertOnMainThread();
        g_object_unref(manager);
    }
};

void cookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieAdding> adding(static_cast<CookieAdding*>(data));
    GError* error = nullptr;
    const bool added = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    g_clear_error(&error);
    if (!added) {
        adding->done(false);
        return;
    }
    // Only what the store gives back counts: a cookie it dropped (expired,
    // refused for its name) must not send the view to the redeem address.
    WebKitCookieManager* manager = adding->manager;
    // `manager` was read beforehand because arguments have no fixed order of evaluation: `adding`
    // could be moved into the callback before its member was read.
    allCookies(manager, [adding = std::move(adding)](GList* cookies) {
        bool stored = false;
        for (GList* item = cookies; item != nullptr && !stored; item = item->next) {
            auto* cookie = static_cast<SoupCookie*>(item->data);
            const char* value = soup_cookie_get_value(cookie);
            // The value is compared too, so an older cookie of the same name and host does not
            // count: with "a" still stored after adding "b", the answer is false.
            stored = isCookie(cookie, adding->name, adding->host) && value != nullptr && adding->value == value;
        }
        adding->done(stored);
    });
}

}  // namespace

void WebKitDataStore::addCookie(ExchangeCookie cookie, std::move_only_function<void(bool stored)> done) {
    SoupCookie* made = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                       cookie.path.c_str(), -1);
    soup_cookie_set_secure(made, cookie.secure);
    soup_cookie_set_http_only(made, cookie.httpOnly);
    soup_cookie_set_same_site_policy(made, SOUP_SAME_SITE_POLICY_LAX);
    // The cookie is made with a maximum age of -1, a session cookie, and gets its real expiry
    // here. Rounding down never lengthens its life: 10.7 seconds becomes 10.
    GDateTime* expires =
        g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(cookie.expires.secondsSince1970)));
    soup_cookie_set_expires(made, expires);
    g_date_time_unref(expires);

    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session_);
    // The strings can be moved out now because `made` holds its own copies. The domain is lowered
    // here because isCookie() expects that of its host.
    auto* adding = new CookieAdding{WEBKIT_COOKIE_MANAGER(g_object_ref(manager)), std::move(cookie.name),
                                    std::move(cookie.value), lowerCased(std::move(cookie.domain)), std::move(done)};
    webkit_cookie_manager_add_cookie(manager, made, nullptr, cookieAdded, adding);
    soup_cookie_free(made);
}

std::shared_ptr<WebSessionExchangeGate> WebKitDataStore::exchangeGate() { return stateOf(session_).gate; }

void WebKitDataStore::setDownloadHandler(WebKitWebView* view, DownloadHandler handler) {
    // An empty handler counts as none: downloadStarted() refuses the view's downloads.
    downloadHandlers()[view] = std::move(handler);
}

void WebKitDataStore::removeDownloadHandler(WebKitWebView* view) { downloadHandlers().erase(view); }

void WebKitDataStore::refuseDownload(WebKitDownload* download) { refuse(download); }

}  // namespace velmora
