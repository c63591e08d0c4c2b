#include "VelmoraApp/webview/webkit/WebKitWebViewEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <webkit/webkit.h>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraDomain/base/FailureLog.h"

namespace velmora {

namespace {

constexpr const char* itemIdKey = "velmora-back-item-id";
constexpr std::size_t mainFrameAllowedKept = 16;

std::string text(const char* value) { return value != nullptr ? value : ""; }

// An address as WebKit writes it back: no fragment, a lower-case host, the
// default port dropped and an empty path made "/". Used only to recognise
// an address we asked for among WebKit's reports.
std::string normalized(const std::string& address) {
    const std::string withoutFragment = address.substr(0, address.find('#'));
    GUri* uri = g_uri_parse(withoutFragment.c_str(),
                            static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
    if (uri == nullptr) {
        return withoutFragment;
    }
    std::string host = text(g_uri_get_host(uri));
    std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string path = text(g_uri_get_path(uri));
    if (path.empty() && !host.empty()) {
        path = "/";
    }
    GUri* rebuilt = g_uri_build(static_cast<GUriFlags>(G_URI_FLAGS_ENCODED), g_uri_get_scheme(uri),
                                g_uri_get_userinfo(uri), host.empty() ? nullptr : host.c_str(), g_uri_get_port(uri),
                                path.c_str(), g_uri_get_query(uri), nullptr);
    char* written = g_uri_to_string(rebuilt);
    std::string result = text(written);
    g_free(written);
    g_uri_unref(rebuilt);
    g_uri_unref(uri);
    return result;
}

WebNavigationType navigationType(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return WebNavigationType::linkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return WebNavigationType::formSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return WebNavigationType::backForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return WebNavigationType::reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return WebNavigationType::formResubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER:
            return WebNavigationType::other;
    }
    return WebNavigationType::other;
}

std::string requestAddress(WebKitURIRequest* request) {
    return request != nullptr ? text(webkit_uri_request_get_uri(request)) : "";
}

std::optional<std::string> requestMethod(WebKitURIRequest* request) {
    const char* method = request != nullptr ? webkit_uri_request_get_http_method(request) : nullptr;
    return method != nullptr ? std::optional<std::string>(method) : std::nullopt;
}

// A request of WebKit's own, held for loading again as it is.
class WebKitActionRequest final : public WebActionRequest {
public:
    explicit WebKitActionRequest(WebKitURIRequest* request) : request_(WEBKIT_URI_REQUEST(g_object_ref(request))) {}
    ~WebKitActionRequest() override { g_object_unref(request_); }
    WebKitActionRequest(const WebKitActionRequest&) = delete;
    WebKitActionRequest& operator=(const WebKitActionRequest&) = delete;

    WebKitURIRequest* get() const { return request_; }

private:
    WebKitURIRequest* request_;
};

// Everything of an action but its target frame and where a redirect comes from.
WebNavigationAction makeAction(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    WebNavigationAction made;
    made.url = Url::parse(requestAddress(request));
    made.method = requestMethod(request);
    made.type = navigationType(action);
    made.isRedirect = webkit_navigation_action_is_redirect(action);
    if (request != nullptr) {
        made.request = std::make_shared<WebKitActionRequest>(request);
    }
    // WebKitGTK does not say whether a link asked to be downloaded (its
    // "download" attribute): such a link is judged as a plain navigation,
    // and its answer decides whether it becomes a download.
    made.shouldPerformDownload = false;
    return made;
}

void answer(WebKitPolicyDecision* decision, WebPolicyAnswer answer) {
    switch (answer) {
        case WebPolicyAnswer::allow:
            webkit_policy_decision_use(decision);
            return;
        case WebPolicyAnswer::download:
            webkit_policy_decision_download(decision);
            return;
        case WebPolicyAnswer::cancel:
            webkit_policy_decision_ignore(decision);
            return;
    }
    webkit_policy_decision_ignore(decision);
}

std::uint64_t storedItemId(WebKitBackForwardListItem* item) {
    return static_cast<std::uint64_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), itemIdKey)));
}

}  // namespace

struct WebKitWebViewEngine::Handlers {
    // Marks the time inside one of WebKit's signals: load calls made by the
    // events then wait for the main loop, as WebKit expects no new load
    // while it asks us something.
    struct InSignal {
        explicit InSignal(WebKitWebViewEngine& engine) : engine(engine) { ++engine.inSignal_; }
        ~InSignal() { --engine.inSignal_; }
        WebKitWebViewEngine& engine;
    };

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        if (engine.events_ == nullptr) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        InSignal inSignal(engine);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                WebKitNavigationAction* navigation =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                WebNavigationAction action = makeAction(navigation);
                const std::string address = requestAddress(webkit_navigation_action_get_request(navigation));
                const bool userInitiated = action.type != WebNavigationType::other;
                const bool mainFrame = engine.isMainFrameAction(address, action.isRedirect, userInitiated);
                action.targetIsMainFrame = mainFrame;
                if (action.isRedirect && mainFrame) {
                    action.redirectedFrom = engine.redirectSource();
                }
                const WebPolicyAnswer given = engine.events_->decideAction(action);
                if (mainFrame && given == WebPolicyAnswer::allow) {
                    engine.mainFrameAllowed_.push_back(normalized(address));
                    if (engine.mainFrameAllowed_.size() > mainFrameAllowedKept) {
                        engine.mainFrameAllowed_.pop_front();
                    }
                }
                answer(decision, given);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                // A target="_blank" link or form: no target frame. An allowed
                // one is loaded in this view by the coordinator, through its
                // own request (a form's method and body with it); no window
                // is ever made.
                WebKitNavigationAction* navigation =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const WebPolicyAnswer given = engine.events_->decideAction(makeAction(navigation));
                answer(decision, given == WebPolicyAnswer::download ? given : WebPolicyAnswer::cancel);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
                return engine.decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // window.open() comes here without a policy decision.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        if (engine.events_ != nullptr) {
            InSignal inSignal(engine);
            engine.events_->decideAction(makeAction(navigation));
        }
        return nullptr;
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        if (engine.events_ == nullptr) {
            return;
        }
        InSignal inSignal(engine);
        const std::string address = text(webkit_web_view_get_uri(view));
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                engine.arrivals_.loadStarted();
                if (auto load = engine.tracker_.started(address)) {
                    engine.events_->started(*load);
                }
                return;
            case WEBKIT_LOAD_REDIRECTED:
                if (auto load = engine.tracker_.redirected(address)) {
                    engine.events_->redirected(*load);
                }
                return;
            case WEBKIT_LOAD_COMMITTED:
                if (auto load = engine.tracker_.committed(address)) {
                    engine.events_->committed(*load);
                }
                if (engine.events_ != nullptr) {
                    engine.arrivals_.loadCommitted();
                }
                return;
            case WEBKIT_LOAD_FINISHED:
                // A load that an older navigation finished may arrive late:
                // the tracker says whose it is.
                if (auto load = engine.tracker_.finished()) {
                    engine.events_->finished(*load);
                }
                return;
        }
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        if (engine.events_ != nullptr) {
            InSignal inSignal(engine);
            WebLoadError kind = WebLoadError::other;
            if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                kind = WebLoadError::cancelled;
            } else if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
                kind = WebLoadError::interruptedByPolicyChange;
            }
            if (kind == WebLoadError::other) FailureLog::report(Failure::pageLoad, error->code);
            if (auto load = engine.tracker_.failed()) {
                engine.events_->failed(*load, kind);
            }
        }
        // Never WebKit's own error page: it would be a page of its own in the
        // view, at an address of its own.
        return TRUE;
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        FailureLog::report(Failure::webProcessEnded, static_cast<int>(reason));
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        if (engine.events_ != nullptr) {
            InSignal inSignal(engine);
            engine.events_->webProcessTerminated();
        }
    }

    static void uriChanged(WebKitWebView*, GParamSpec*, gpointer data) {
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        engine.post([&engine] { engine.events_->locationChanged(); });
    }

    static void historyChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
        auto& engine = *static_cast<WebKitWebViewEngine*>(data);
        engine.post([&engine] {
            const bool canGoBack = engine.canGoBack();
            if (canGoBack != engine.canGoBack_) {
                engine.canGoBack_ = canGoBack;
                engine.events_->canGoBackChanged(canGoBack);
            }
        });
    }

    static void chromeChanged(WebKitWebView*, GParamSpec*, gpointer data) {
        static_cast<WebKitWebViewEngine*>(data)->reportChrome();
    }
};

WebKitWebViewEngine::WebKitWebViewEngine(WebKitWebView* view, std::shared_ptr<WebKitDataStore> store,
                                         WebViewEngineEvents& events)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      store_(std::move(store)),
      events_(&events),
      arrivals_(view_, [this](const PageArrival& arrival) { pageDataArrived(arrival); }) {
    canGoBack_ = canGoBack();
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Handlers::decidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(Handlers::create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Handlers::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Handlers::loadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Handlers::webProcessTerminated), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(Handlers::uriChanged), this);
    g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(Handlers::historyChanged),
                     this);
    for (const char* property : {"notify::title", "notify::estimated-load-progress", "notify::is-loading",
                                 "notify::theme-color"}) {
        g_signal_connect(view_, property, G_CALLBACK(Handlers::chromeChanged), this);
    }
}

WebKitWebViewEngine::~WebKitWebViewEngine() {
    detach();
    g_object_unref(view_);
}

void WebKitWebViewEngine::detach() {
    if (events_ == nullptr) {
        return;
    }
    events_ = nullptr;
    arrivals_.detach();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    pendingCalls_.clear();
}

void WebKitWebViewEngine::post(std::move_only_function<void()> job) {
    postToMainLoop([watch = lifetime_.watch(), this, job = std::move(job)]() mutable {
        if (watch.alive() && events_ != nullptr) {
            job();
        }
    });
}

void WebKitWebViewEngine::reportChrome() {
    if (events_ == nullptr) {
        return;
    }
    const char* title = webkit_web_view_get_title(view_);
    GdkRGBA rgba;
    std::optional<PageColor> theme;
    if (webkit_web_view_get_theme_color(view_, &rgba)) {
        theme = PageColor(rgba.red, rgba.green, rgba.blue, rgba.alpha);
    }
    events_->chromeChanged(WebPageChrome::make(title != nullptr ? std::optional<std::string>(title) : std::nullopt,
                                               theme, webkit_web_view_get_estimated_load_progress(view_),
                                               webkit_web_view_is_loading(view_)));
}

void WebKitWebViewEngine::pageDataArrived(const PageArrival& arrival) {
    if (events_ == nullptr) {
        return;
    }
    const auto load = tracker_.current();
    if (load && load->committed) {
        Handlers::InSignal inSignal(*this);
        events_->pageDataArrived(*load, arrival);
    }
}

// ---- The main-frame judgement
//
// A WebKitGTK 2.50 navigation action does not say which frame it targets
// (responses do: is_main_frame_main_resource; window.open() skips the
// decision and arrives at "create"; target="_blank" links arrive as new
// window actions, which have no target frame). An action is judged to be
// for the main frame when:
//  - it is one of our own load calls, still waiting in the tracker for its
//    start (its address matches the waiting request's);
//  - it is a server redirect while the main frame's load has started and not
//    committed: no sub frame of the new document exists before it commits;
//  - or a person brought it about: a link clicked, a form submitted or
//    resubmitted, back-forward, reload. A link clicked inside an iframe is
//    then judged as main frame, the stricter side: it is refused or leaves
//    the application as a main-frame link would.
// Everything else (type "other": an iframe's src, a script navigating a
// frame) is judged as a sub frame, which the policy lets through over https
// only. A script that navigates the main frame itself is caught at its
// response (decideResponse below), after its request has been sent.
bool WebKitWebViewEngine::isMainFrameAction(const std::string& address, bool isRedirect, bool userInitiated) {
    if (isOurWaitingRequest(address)) {
        return true;
    }
    if (isRedirect) {
        const auto current = tracker_.current();
        if (current && current->phase == NavigationTracker::Phase::started) {
            return true;
        }
    }
    return userInitiated;
}

// The view's address stays the page shown while a page's own navigation is
// under way, and may already be the redirect's target; WebKit's main
// resource follows the load itself, hop by hop.
std::optional<Url> WebKitWebViewEngine::redirectSource() const {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    const char* address = resource != nullptr ? webkit_web_resource_get_uri(resource) : nullptr;
    return address != nullptr ? Url::parse(address) : std::nullopt;
}

bool WebKitWebViewEngine::isOurWaitingRequest(const std::string& address) {
    std::erase_if(requested_, [&](const auto& request) { return !tracker_.isWaiting(request.first); });
    const std::string wanted = normalized(address);
    return std::ranges::any_of(requested_, [&](const auto& request) { return request.second == wanted; });
}

// The backstop of the judgement: a main-frame response for an address that
// no main-frame action was allowed for came from a navigation judged as a
// sub frame (a script navigating the main frame). It is judged again as the
// main-frame navigation it is, and stopped unless that allows it.
int WebKitWebViewEngine::decideResponse(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    std::string address = response != nullptr ? text(webkit_uri_response_get_uri(response)) : "";
    if (address.empty()) {
        address = requestAddress(request);
    }
    const bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    if (mainFrame && std::ranges::find(mainFrameAllowed_, normalized(address)) == mainFrameAllowed_.end()) {
        WebNavigationAction again;
        again.url = Url::parse(address);
        again.method = requestMethod(request);
        again.type = WebNavigationType::other;
        again.targetIsMainFrame = true;
        if (events_->decideAction(again) != WebPolicyAnswer::allow) {
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            return TRUE;
        }
        mainFrameAllowed_.push_back(normalized(address));
    }

    WebNavigationResponse judged;
    judged.isMainFrame = mainFrame;
    judged.url = Url::parse(address);
    if (response != nullptr) {
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* disposition =
            headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        if (disposition != nullptr) {
            judged.contentDisposition = std::string(disposition);
        }
    }
    judged.canShowMimeType = webkit_response_policy_decision_is_mime_type_supported(decision);
    answer(WEBKIT_POLICY_DECISION(decision), events_->decideResponse(judged));
    return TRUE;
}

// ---- Reading the view

std::optional<Url> WebKitWebViewEngine::currentAddress() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? Url::parse(uri) : std::nullopt;
}

namespace {

struct ItemIds {
    std::uint64_t& last;
    std::uint64_t operator()(WebKitBackForwardListItem* item) const {
        std::uint64_t id = storedItemId(item);
        if (id == 0) {
            id = ++last;
            g_object_set_data(G_OBJECT(item), itemIdKey, GSIZE_TO_POINTER(id));
        }
        return id;
    }
};

std::optional<WebBackItem> backItem(WebKitBackForwardListItem* item, const ItemIds& ids) {
    if (item == nullptr) {
        return std::nullopt;
    }
    auto url = Url::parse(text(webkit_back_forward_list_item_get_uri(item)));
    if (!url) {
        return std::nullopt;
    }
    return WebBackItem(ids(item), std::move(*url));
}

}  // namespace

std::vector<WebBackItem> WebKitWebViewEngine::backList() const {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    const ItemIds ids{lastItemId_};
    std::vector<WebBackItem> items;
    // Index -1 is the entry right before the current one.
    const int length = static_cast<int>(webkit_back_forward_list_get_length(list));
    for (int index = -1; index >= -length; --index) {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, index);
        if (item == nullptr) {
            break;
        }
        if (auto made = backItem(item, ids)) {
            items.push_back(std::move(*made));
        }
    }
    return items;
}

std::optional<WebBackItem> WebKitWebViewEngine::currentItem() const {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    const ItemIds ids{lastItemId_};
    return backItem(webkit_back_forward_list_get_current_item(list), ids);
}

bool WebKitWebViewEngine::canGoBack() const { return webkit_web_view_can_go_back(view_); }

// ---- Loading

WebNavigationId WebKitWebViewEngine::request(const std::string& address, std::move_only_function<void()> call) {
    const NavigationTracker::Report report = tracker_.request(address);
    if (report.phase == NavigationTracker::Phase::finished) {
        // Only scrolls within the page: WebKit reports no load for it.
        post([this, report] { events_->finished(report); });
    } else {
        requested_.emplace_back(report.id, normalized(address));
    }
    if (inSignal_ > 0 || !pendingCalls_.empty()) {
        pendingCalls_.push_back(std::move(call));
        if (!flushPosted_) {
            flushPosted_ = true;
            post([this] { flushCalls(); });
        }
    } else {
        call();
    }
    return report.id;
}

void WebKitWebViewEngine::flushCalls() {
    flushPosted_ = false;
    while (!pendingCalls_.empty() && events_ != nullptr) {
        auto call = std::move(pendingCalls_.front());
        pendingCalls_.pop_front();
        call();
    }
}

// WebKitGTK's requests take no timeout: the coordinator stops a load that
// outlasts its limit (the request's timeout is not applied here).
WebNavigationId WebKitWebViewEngine::load(const WebLoadRequest& load) {
    const std::string address = load.url.text();
    return request(address, [view = view_, address] {
        WebKitURIRequest* made = webkit_uri_request_new(address.c_str());
        webkit_web_view_load_request(view, made);
        g_object_unref(made);
    });
}

WebNavigationId WebKitWebViewEngine::loadActionRequest(const WebActionRequest& given) {
    const auto* own = dynamic_cast<const WebKitActionRequest*>(&given);
    if (own == nullptr) {
        // Only requests this engine gave with an action can be loaded.
        std::abort();
    }
    // The load call may wait for the main loop: it holds its own reference.
    std::shared_ptr<WebKitURIRequest> held(WEBKIT_URI_REQUEST(g_object_ref(own->get())), g_object_unref);
    return request(requestAddress(held.get()),
                   [view = view_, held] { webkit_web_view_load_request(view, held.get()); });
}

WebNavigationId WebKitWebViewEngine::loadText(const std::string& html, const Url& baseAddress) {
    const std::string base = baseAddress.text();
    return request(base, [view = view_, html, base] { webkit_web_view_load_html(view, html.c_str(), base.c_str()); });
}

WebNavigationId WebKitWebViewEngine::reload() {
    const char* uri = webkit_web_view_get_uri(view_);
    return request(text(uri), [view = view_] { webkit_web_view_reload(view); });
}

void WebKitWebViewEngine::stop() {
    if (inSignal_ > 0 || !pendingCalls_.empty()) {
        // After the calls queued before it, as it was asked.
        pendingCalls_.push_back([view = view_] { webkit_web_view_stop_loading(view); });
        if (!flushPosted_) {
            flushPosted_ = true;
            post([this] { flushCalls(); });
        }
        return;
    }
    webkit_web_view_stop_loading(view_);
}

WebNavigationId WebKitWebViewEngine::goTo(const WebBackItem& item) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    WebKitBackForwardListItem* found = nullptr;
    const int length = static_cast<int>(webkit_back_forward_list_get_length(list));
    for (int index = -length; index <= length && found == nullptr; ++index) {
        WebKitBackForwardListItem* candidate = webkit_back_forward_list_get_nth_item(list, index);
        if (candidate != nullptr && storedItemId(candidate) == item.id) {
            found = candidate;
        }
    }
    if (found == nullptr) {
        return load(WebLoadRequest(item.url));
    }
    const std::string address = text(webkit_back_forward_list_item_get_uri(found));
    std::shared_ptr<WebKitBackForwardListItem> held(WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(found)), g_object_unref);
    return request(address, [view = view_, held] { webkit_web_view_go_to_back_forward_list_item(view, held.get()); });
}

void WebKitWebViewEngine::goBack() {
    WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
    if (back == nullptr) {
        return;
    }
    request(text(webkit_back_forward_list_item_get_uri(back)), [view = view_] { webkit_web_view_go_back(view); });
}

}  // namespace velmora
