#include "VelmoraApp/webview/webkit/OwnerWebView.h"

#include <string>
#include <utility>
#include <vector>

#include <webkit/webkit.h>

#include "VelmoraApp/platform/CurlAgentProbe.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "VelmoraApp/runtime/MainLoopTimer.h"
#include "VelmoraApp/runtime/MainThread.h"

namespace velmora {

namespace {

// Set once the first view that offers downloads has emptied the folder:
// leftovers of an earlier run go, later views' files stay.
bool downloadsEmptied = false;

// WebKit starts a view's web process only at its first load, and a page's
// first load waits for its session exchange (keyring, ticket). Once a view
// is in sight, an empty script starts its process alongside; the first load
// then uses that process. A view out of sight (a tab not chosen) leaves the
// machine to the one in sight until its own load.
void startProcessOnFirstMap(GtkWidget* widget, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&startProcessOnFirstMap), nullptr);
    if (webkit_web_view_get_uri(view) == nullptr) {
        webkit_web_view_evaluate_javascript(view, "void 0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// The views open now, oldest first (main thread only).
std::vector<WebKitWebView*>& openViews() {
    static std::vector<WebKitWebView*> views;
    return views;
}

// An open view of the same network session, whose web process a new view
// joins: the views on the default store (the Home and Agent tabs) then
// share one process rather than start one each. A view on a store of its
// own (a computer settings page) has a session, so a process, of its own.
WebKitWebView* sameSessionView(WebKitNetworkSession* session) {
    for (WebKitWebView* view : openViews()) {
        if (webkit_web_view_get_network_session(view) == session) {
            return view;
        }
    }
    return nullptr;
}

// A probe waiting for the view's cookies, then running.
struct PendingAgentCheck {
    std::unique_ptr<AgentProbe::Check> check;
};

struct AgentCheckStart {
    std::weak_ptr<PendingAgentCheck> pending;
    std::shared_ptr<AgentProbe> probe;
    Url page;
    std::string userAgent;
    std::filesystem::path caFile;
    std::function<void(bool)> found;
};

void agentCookiesArrived(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AgentCheckStart> start(static_cast<AgentCheckStart*>(data));
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (GList* item = cookies; item != nullptr; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        const char* name = soup_cookie_get_name(cookie);
        const char* value = soup_cookie_get_value(cookie);
        if (name != nullptr && value != nullptr) {
            pairs.emplace_back(name, value);
        }
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    auto pending = start->pending.lock();
    if (!pending) {
        return;  // the view or a newer probe replaced it
    }
    pending->check = start->probe->start(std::move(start->page),
                                         AgentProbeContext(std::move(pairs), std::move(start->userAgent),
                                                           std::move(start->caFile)),
                                         std::move(start->found));
}

}  // namespace

bool OwnerWebView::hasEmptiedDownloads() { return downloadsEmptied; }

std::shared_ptr<WebKitDataStore> OwnerWebView::chooseStore(const OwnerWebViewFields& fields) {
    if (fields.websiteDataStore) {
        if (auto given = std::dynamic_pointer_cast<WebKitDataStore>(fields.websiteDataStore)) {
            return given;
        }
        // A store WebKit cannot use: a private one rather than the shared default.
        return WebKitDataStore::ephemeral();
    }
    if (fields.ownsCookieStore || fields.document.kind() == HomeDocument::Case::bundled) {
        return WebKitDataStore::ephemeral();
    }
    return WebKitDataStore::defaultStore();
}

OwnerWebView::OwnerWebView(const OwnerWebViewFields& fields, OwnerWebViewOptions options)
    : Gtk::Box(Gtk::Orientation::VERTICAL), options_(std::move(options)), store_(chooseStore(fields)) {
    for (const auto& certificate : options_.trustedCertificates) {
        store_->trust(certificate);
    }
    if (fields.onDownload && !downloadsEmptied) {
        downloadsEmptied = true;
        DownloadFolder::temporary().removeAll();
    }

    // The application's name closes WebKit's own user agent; nothing else of
    // the settings is changed.
    WebKitSettings* settings = webkit_settings_new();
    const std::string userAgent = std::string(webkit_settings_get_user_agent(settings)) + " " + fields.userAgentName;
    webkit_settings_set_user_agent(settings, userAgent.c_str());
    WebKitWebView* related = sameSessionView(store_->session());
    if (related != nullptr) {
        view_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings, nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", store_->session(), "settings", settings, nullptr));
    }
    g_object_unref(settings);
    g_object_ref_sink(view_);
    // The view others join starts the process they share.
    if (related == nullptr) {
        g_signal_connect(view_, "map", G_CALLBACK(startProcessOnFirstMap), nullptr);
    }
    openViews().push_back(view_);
    gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
    gtk_box_append(gobj(), GTK_WIDGET(view_));
    set_hexpand(true);
    set_vexpand(true);
    // Only what lies around the page follows the appearance. Under the page
    // lies the web's own white, never the desktop's dark theme, so that a
    // page without a background of its own reads as its author made it.
    DesignTokens::install();
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    const GdkRGBA pageBase{1.0F, 1.0F, 1.0F, 1.0F};
    webkit_web_view_set_background_color(view_, &pageBase);

    coordinator_ = std::make_unique<OwnerWebViewCoordinator>(fields, surroundings());
    engine_ = std::make_shared<WebKitWebViewEngine>(view_, store_, *coordinator_);
    coordinator_->attach(engine_, fields);
    engine_->reportChrome();
    pageDialogs_ = std::make_unique<WebKitPageDialogs>(view_, *coordinator_, options_.pageDialogs);
    // Each download of this view goes to its own folder, or is refused when
    // the view offers none.
    downloads_ = std::make_unique<WebKitDownloads>(WebViewDownloads::following(*coordinator_));
    WebKitDataStore::setDownloadHandler(view_, [this](WebKitDownload* download) { downloads_->take(download); });
}

OwnerWebView::~OwnerWebView() {
    assertOnMainThread();
    coordinator_->dismantle();
    pageDialogs_.reset();
    engine_->detach();
    WebKitDataStore::removeDownloadHandler(view_);
    downloads_.reset();
    coordinator_.reset();
    engine_.reset();
    std::erase(openViews(), view_);
    gtk_box_remove(gobj(), GTK_WIDGET(view_));
    g_object_unref(view_);
}

void OwnerWebView::update(const OwnerWebViewFields& fields) { coordinator_->update(fields); }

OwnerWebViewCoordinator::Surroundings OwnerWebView::surroundings() {
    OwnerWebViewCoordinator::Surroundings made;
    made.turnTimer = std::make_unique<MainLoopTimer>();
    made.loadTimer = std::make_unique<MainLoopTimer>();
    made.loadLimit = options_.loadLimit;
    if (options_.downloads) {
        made.downloads = *options_.downloads;
    }
    made.openInBrowser = options_.openInBrowser ? options_.openInBrowser
                                                : [](const Url& url) { GioDesktopLauncher::shared().openWithDefault(url); };
    made.startAgentCheck = [this](const Url& page, std::function<void(bool)> found) {
        return startAgentCheck(page, std::move(found));
    };
    return made;
}

// The probe goes out with what the view would send: its cookies for the
// page and its user agent.
std::shared_ptr<void> OwnerWebView::startAgentCheck(const Url& page, std::function<void(bool)> found) {
    if (!options_.agentProbe) {
        options_.agentProbe = std::make_shared<CurlAgentProbe>();
    }
    auto pending = std::make_shared<PendingAgentCheck>();
    auto* start = new AgentCheckStart{pending,
                                      options_.agentProbe,
                                      page,
                                      webkit_settings_get_user_agent(webkit_web_view_get_settings(view_)),
                                      options_.agentCheckCAFile,
                                      std::move(found)};
    webkit_cookie_manager_get_cookies(webkit_network_session_get_cookie_manager(store_->session()),
                                      page.text().c_str(), nullptr, agentCookiesArrived, start);
    return pending;
}

}  // namespace velmora
