#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VelmoraApp/webview/core/WebViewEngine.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;

namespace velmora {

// A server certificate that a store's network session accepts for one host,
// beside the system's authorities. Only tests hand one in, for their own
// servers; the application never does.
struct WebKitTrustedCertificate {
    std::string host;
    std::string pem;
};

// A website data store over a WebKit network session: its cookie manager
// answers the session exchange's cookie questions, and every web view on
// the same session shares one exchange gate, whichever wrapper it was given
// (the gate lives on the session object itself).
//
// Every session wrapped here fails loads with TLS errors, and every download
// WebKit starts on it goes to the handler its web view registered, or is
// cancelled: nothing ever lands in the user's Downloads folder unasked.
//
// Main thread only.
class WebKitDataStore final : public WebViewDataStore {
public:
    // Takes a download of the handler's web view: it must set a destination
    // of its own choosing or cancel it, before the download asks for one.
    using DownloadHandler = std::function<void(WebKitDownload*)>;

    // WebKit's default network session (persistent, shared by every view
    // made without a store of its own).
    static std::shared_ptr<WebKitDataStore> defaultStore();
    // A new non-persistent session that nothing else uses.
    static std::shared_ptr<WebKitDataStore> ephemeral();

    // Holds a reference on `session`.
    explicit WebKitDataStore(WebKitNetworkSession* session);
    ~WebKitDataStore() override;
    WebKitDataStore(const WebKitDataStore&) = delete;
    WebKitDataStore& operator=(const WebKitDataStore&) = delete;

    WebKitNetworkSession* session() const { return session_; }

    // Tests only: accept this certificate for its host on this session.
    void trust(const WebKitTrustedCertificate& certificate);

    void hasCookie(std::string name, std::string host, std::move_only_function<void(bool)> answer) override;
    // Answers `stored` true only once the cookie has been read back from the
    // store with its value.
    void addCookie(ExchangeCookie cookie, std::move_only_function<void(bool stored)> done) override;
    std::shared_ptr<WebSessionExchangeGate> exchangeGate() override;

    // The handler for downloads of `view` (replacing an earlier one), until
    // removed. A view without one has its downloads cancelled.
    static void setDownloadHandler(WebKitWebView* view, DownloadHandler handler);
    static void removeDownloadHandler(WebKitWebView* view);
    // Cancels a download so that it writes nothing anywhere.
    static void refuseDownload(WebKitDownload* download);

private:
    struct SessionState;
    static SessionState& stateOf(WebKitNetworkSession* session);

    WebKitNetworkSession* session_ = nullptr;
};

}  // namespace velmora
