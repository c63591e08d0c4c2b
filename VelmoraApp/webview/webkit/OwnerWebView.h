#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtkmm/box.h>

#include "VelmoraApp/platform/AgentProbe.h"
#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"
#include "VelmoraApp/webview/core/OwnerWebViewFields.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraApp/webview/webkit/WebKitDownloads.h"
#include "VelmoraApp/webview/webkit/WebKitPageDialogs.h"
#include "VelmoraApp/webview/webkit/WebKitWebViewEngine.h"
#include "VelmoraDomain/base/Url.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// What the application sets up around an owner web view; tests replace
// parts of it.
struct OwnerWebViewOptions {
    // Certificates the view's store accepts for their hosts (tests only).
    std::vector<WebKitTrustedCertificate> trustedCertificates;
    // The authority the agent probe trusts; empty: the system's (tests only).
    std::filesystem::path agentCheckCAFile;
    // Opens an address in the default browser; empty: the desktop's default
    // handler for the address.
    std::function<void(const Url&)> openInBrowser;
    // The agent-page probe; empty: libcurl's.
    std::shared_ptr<AgentProbe> agentProbe;
    // Who shows the page's dialogs and open panel; empty: the desktop's own.
    PageDialogPresenters pageDialogs;
    // Where downloads are written; none: the application's private folder.
    std::optional<DownloadFolder> downloads;
    // How long a page load may run before its page commits (past it the
    // load is stopped and reported as failed), and how long it may then go
    // without progress (past it the load is stopped, its page shown).
    std::chrono::milliseconds loadLimit = WebLoadRequest::defaultTimeout;
};

// The web view of every owner page: a WebKitWebView on the data store its
// fields choose, with its coordinator and engine. Made from the parent's
// fields, handed the new fields at each change of the parent's state.
// Main thread only.
class OwnerWebView : public Gtk::Box {
public:
    explicit OwnerWebView(const OwnerWebViewFields& fields, OwnerWebViewOptions options = {});
    ~OwnerWebView() override;
    OwnerWebView(const OwnerWebView&) = delete;
    OwnerWebView& operator=(const OwnerWebView&) = delete;

    // The parent's state changed.
    void update(const OwnerWebViewFields& fields);

    WebKitWebView* webView() const { return view_; }
    const std::shared_ptr<WebKitDataStore>& dataStore() const { return store_; }
    OwnerWebViewCoordinator& coordinator() { return *coordinator_; }
    WebKitWebViewEngine& engine() { return *engine_; }
    WebKitDownloads& downloads() { return *downloads_; }

    // Whether some owner web view has emptied the downloads folder in this
    // process (the first one that offers downloads does, once).
    static bool hasEmptiedDownloads();

private:
    static std::shared_ptr<WebKitDataStore> chooseStore(const OwnerWebViewFields& fields);
    OwnerWebViewCoordinator::Surroundings surroundings();
    std::shared_ptr<void> startAgentCheck(const Url& page, std::function<void(bool)> found);

    OwnerWebViewOptions options_;
    std::shared_ptr<WebKitDataStore> store_;
    WebKitWebView* view_ = nullptr;  // holds a reference of its own
    std::unique_ptr<OwnerWebViewCoordinator> coordinator_;
    std::shared_ptr<WebKitWebViewEngine> engine_;
    std::unique_ptr<WebKitPageDialogs> pageDialogs_;
    std::unique_ptr<WebKitDownloads> downloads_;
};

}  // namespace velmora
