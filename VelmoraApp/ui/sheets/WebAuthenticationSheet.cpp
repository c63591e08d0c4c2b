/*
 * Runs one web page in a modal window until it reaches its callback address, loses its web process
 * or is closed. open() checks the start address, builds the window on a network session shared by
 * the whole process and starts the load; WebKit's signals then arrive in Handlers, which judge
 * addresses through decideSheetNavigation(). Those endings meet in end(), which keeps the first
 * result, takes the window down and queues the deletion and the call of finished_. From then on
 * ended_ turns late navigations away, and alive_ tells queued jobs whether the object still
 * exists.
 */
#include "VelmoraApp/ui/sheets/WebAuthenticationSheet.h"

#include <filesystem>
#include <memory>

#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/shortcutcontroller.h>
#include <webkit/webkit.h>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/ui/common/Accessibility.h"
#include "VelmoraApp/ui/common/PresentationWindow.h"
#include "VelmoraDomain/base/FailureLog.h"

namespace velmora {

namespace {

// The sheets' own store of cookies and website data, kept across launches
// (the owner stays signed in at the control origin) and untouched by the
// clearing of the default session at sign-out. One per process, shared by
// every sheet, as a browser's store would be.
WebKitNetworkSession* sheetNetworkSession() {
    // The lambda runs at the first call only, and the reference it returns is never dropped, so
    // the session outlives each sheet that uses it.
    static WebKitNetworkSession* session = [] {
        const auto data = std::filesystem::path(g_get_user_data_dir()) / "velmora" / "auth-session";
        const auto cache = std::filesystem::path(g_get_user_cache_dir()) / "velmora" / "auth-session";
        // 0700 keeps other accounts out, since the cookies stored here keep the owner signed in.
        // The mode applies to folders created now; existing ones keep theirs.
        g_mkdir_with_parents(data.c_str(), 0700);
        g_mkdir_with_parents(cache.c_str(), 0700);
        WebKitNetworkSession* made = webkit_network_session_new(data.c_str(), cache.c_str());
        // A bad certificate fails the load. With no handler for WebKit's separate TLS signal, the
        // failure arrives in loadFailed() and shows as the problem line.
        webkit_network_session_set_tls_errors_policy(made, WEBKIT_TLS_ERRORS_POLICY_FAIL);
        // Cookies stay in memory unless given a file.
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(made),
                                                     (data / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        // A sheet downloads nothing: unhandled downloads would land in ~/Downloads.
        g_signal_connect(made, "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                             webkit_download_cancel(download);
                         }),
                         nullptr);
        return made;
    }();
    return session;
}

// Adds an exception for one host to the shared session, so it also holds for sheets opened later
// in this process. Text that does not parse as PEM is skipped, and the host then stays under the
// normal certificate check.
void trust(WebKitNetworkSession* session, const SheetTrustedCertificate& trusted) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(trusted.pem.c_str(), -1, &error);
    if (certificate == nullptr) {
        g_clear_error(&error);
        return;
    }
    webkit_network_session_allow_tls_certificate_for_host(session, certificate, trusted.host.c_str());
    g_object_unref(certificate);
}

// Never returns null, so callers can build a string from the result. The text belongs to the
// request: it is valid only while the request lives, so copy it to keep it longer.
const char* requestAddress(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

}  // namespace

// Plain C callbacks: `data` is the sheet passed when the signals are connected, and the destructor
// disconnects by that same pointer. In decidePolicy() TRUE means the decision has been made here,
// FALSE leaves it to WebKit's default.
struct WebAuthenticationSheet::Handlers {
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto& sheet = *static_cast<WebAuthenticationSheet*>(data);
        // The page may go on navigating until the window is deleted; nothing more may load, and
        // the callback must not be reached twice.
        if (sheet.ended_) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                // Server redirects come here too, before the new request is sent.
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* address = requestAddress(action);
                switch (decideSheetNavigation(sheet.callback_, address)) {
                    case SheetNavigation::finish:
                        // Ignoring comes first, so the callback address is not requested over the
                        // network before its text is handed on.
                        webkit_policy_decision_ignore(decision);
                        sheet.reachCallback(address);
                        return TRUE;
                    case SheetNavigation::refuse:
                        webkit_policy_decision_ignore(decision);
                        return TRUE;
                    case SheetNavigation::load:
                        // A new window goes on to "create", which loads it here.
                        webkit_policy_decision_use(decision);
                        return TRUE;
                }
                return FALSE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                // What the view cannot show it would download.
                if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
                    !webkit_response_policy_decision_is_mime_type_supported(response)) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                // Displayable pages, and resources other than the main page, keep WebKit's default
                // handling.
                return FALSE;
            }
        }
        return FALSE;
    }

    static GtkWidget* create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
        auto& sheet = *static_cast<WebAuthenticationSheet*>(data);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        if (!sheet.ended_ && request != nullptr) {
            // Loaded after this signal returns; its own navigation decision
            // applies as for any other load.
            std::shared_ptr<WebKitURIRequest> held(WEBKIT_URI_REQUEST(g_object_ref(request)), g_object_unref);
            // The raw view pointer is covered by the same check: the sheet owns a reference to its
            // view, so while alive_ exists the view does too. Should the sheet end before this job
            // runs, decidePolicy() turns the load away.
            postToMainLoop([view, held, alive = std::weak_ptr(sheet.alive_)] {
                if (!alive.expired()) {
                    webkit_web_view_load_request(view, held.get());
                }
            });
        }
        // No new view is offered, so WebKit opens no second window and the page's script gets no
        // window object back.
        return nullptr;
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto& sheet = *static_cast<WebAuthenticationSheet*>(data);
        if (sheet.ended_) {
            return;
        }
        // A new attempt takes away the message a failed one left behind.
        if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
            sheet.showProblem(false);
        }
        if (event != WEBKIT_LOAD_REDIRECTED) {
            return;
        }
        // A second line behind the navigation decision: should a redirect
        // ever pass without one, the sheet still ends on it.
        const char* uri = webkit_web_view_get_uri(view);
        // A copy, because stopping the load or ending the sheet can change the view's address and
        // free the text `uri` points to.
        const std::string address = uri != nullptr ? uri : "";
        switch (decideSheetNavigation(sheet.callback_, address)) {
            case SheetNavigation::finish:
                webkit_web_view_stop_loading(view);
                sheet.reachCallback(address);
                break;
            case SheetNavigation::refuse:
                webkit_web_view_stop_loading(view);
                break;
            case SheetNavigation::load:
                break;
        }
    }

    // Shows the problem line but leaves the sheet open, so a failed page is not a result; the
    // owner can still cancel.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto& sheet = *static_cast<WebAuthenticationSheet*>(data);
        // Both errors follow from deliberate stops: stop_loading() gives the first, an ignored
        // navigation decision the second. Counting them as failures would show the problem line
        // over a good page whenever one of its links is refused.
        const bool interrupted =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        if (!sheet.ended_ && !interrupted) {
            FailureLog::report(Failure::signInPageLoad, error->code);
            sheet.showProblem(true);
        }
        // Never WebKit's own error page: it would load an address of its own.
        return TRUE;
    }

    // Unlike a failed load this ends the sheet, as no process is left to run the page. After an
    // earlier end the report is still written, but end() keeps the first result.
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        FailureLog::report(Failure::webProcessEnded, static_cast<int>(reason));
        static_cast<WebAuthenticationSheet*>(data)->end(std::unexpected(WebAuthenticationFailure::failed));
    }

    static void uriChanged(WebKitWebView*, GParamSpec*, gpointer data) {
        static_cast<WebAuthenticationSheet*>(data)->updateHost();
    }
};

WebAuthenticationSheet* WebAuthenticationSheet::open(const Url& address, WebAuthenticationCallback callback,
                                                     const WebAuthenticationSheetOptions& options,
                                                     Finished finished) {
    // Checked before anything is created: on nullptr no window exists, and `finished` is destroyed
    // without having run.
    if (!isSheetStartAddress(address.text()) || !gtk_is_initialized()) {
        return nullptr;
    }
    WebKitNetworkSession* session = sheetNetworkSession();
    // Must come before the load, whose first connection may already need these certificates.
    for (const auto& trusted : options.trustedCertificates) {
        trust(session, trusted);
    }
    // Managed, so no C++ owner has to delete it: the object goes with its last GObject reference,
    // which end() arranges. Key is private, which keeps other code from constructing a sheet
    // directly.
    auto* sheet = Gtk::make_managed<WebAuthenticationSheet>(Key(), std::move(callback), std::move(finished));
    sheet->set_transient_for(presentationWindow());
    sheet->present();
    webkit_web_view_load_uri(sheet->view_, address.text().c_str());
    return sheet;
}

// Builds the widgets and connects the signals but loads nothing; open() starts the load
// afterwards, so the first navigation already passes through decidePolicy().
WebAuthenticationSheet::WebAuthenticationSheet(Key, WebAuthenticationCallback callback, Finished finished)
    : callback_(std::move(callback)), finished_(std::move(finished)), body_(Gtk::Orientation::VERTICAL) {
    set_name("velmora-web-authentication-sheet");
    set_modal(true);
    set_default_size(520, 680);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
    cancel->set_name("velmora-sheet-cancel");
    cancel->signal_clicked().connect([this] { end(std::unexpected(WebAuthenticationFailure::cancelled)); });
    header->pack_start(*cancel);
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* lock = Gtk::make_managed<Gtk::Image>();
    lock->set_from_icon_name("channel-secure-symbolic");
    setAccessibilityHidden(*lock, true);
    title->append(*lock);
    host_.set_name("velmora-sheet-host");
    host_.set_selectable(false);
    // Cutting in the middle keeps both ends of a long host name readable, above all the domain at
    // its end.
    host_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    host_.add_css_class("title");
    title->append(host_);
    header->set_title_widget(*title);
    set_titlebar(*header);

    problem_.set_name("velmora-sheet-problem");
    problem_.set_text("This page could not be opened.");
    problem_.set_wrap(true);
    problem_.set_margin(12);
    problem_.set_visible(false);
    body_.append(problem_);

    // The network session can be set only while the view is being constructed, hence
    // g_object_new() with the property.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", sheetNetworkSession(), nullptr));
    // Turns the floating reference into one the sheet owns. The box takes its own and drops it
    // when the window is destroyed, yet the destructor still uses view_ after that.
    g_object_ref_sink(view_);
    gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
    gtk_box_append(body_.gobj(), GTK_WIDGET(view_));
    set_child(body_);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(Handlers::decidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(Handlers::create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Handlers::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Handlers::loadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Handlers::webProcessTerminated), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(Handlers::uriChanged), this);

    // Escape cancels as Cancel does, wherever the focus is: seen before the
    // page, which would otherwise take every key.
    auto keys = Gtk::ShortcutController::create();
    keys->set_scope(Gtk::ShortcutScope::LOCAL);
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                 end(std::unexpected(WebAuthenticationFailure::cancelled));
                                                 return true;
                                             })));
    add_controller(keys);
    // The last argument connects this ahead of GTK's default handler, which would destroy the
    // window by itself; returning true keeps that handler from running.
    signal_close_request().connect(
        [this] {
            end(std::unexpected(WebAuthenticationFailure::cancelled));
            return true;  // it goes away by itself once ended
        },
        false);
}

WebAuthenticationSheet::~WebAuthenticationSheet() {
    // Comes before stop_loading(), which can emit load-failed: a handler still connected would
    // then run on a half-destroyed sheet.
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
    g_object_unref(view_);
    // Destroyed before it ended (the application went away): as if closed.
    if (finished_) {
        auto finished = std::move(finished_);
        // If end() has run but its queued job has not, result_ already holds the real outcome.
        // Example: the callback is reached and the application quits before the job runs; the
        // address is still delivered, not `cancelled`.
        finished(result_ ? std::move(*result_) : Result(std::unexpected(WebAuthenticationFailure::cancelled)));
    }
}

std::string WebAuthenticationSheet::shownHost() const {
    return host_.get_text();
}

// An address that matched the callback but does not parse ends the sheet as `failed`; its
// navigation has already been stopped, so the page would lead nowhere.
void WebAuthenticationSheet::reachCallback(const std::string& address) {
    auto url = Url::parse(address);
    if (url) {
        end(std::move(*url));
    } else {
        end(std::unexpected(WebAuthenticationFailure::failed));
    }
}

// May be called repeatedly and from inside any of the sheet's signals; only the first result
// counts.
void WebAuthenticationSheet::end(Result result) {
    if (ended_) {
        return;
    }
    // Set before the calls below, because stopping the load and destroying the window can emit
    // signals that lead back into this class.
    ended_ = true;
    result_ = std::move(result);
    webkit_web_view_stop_loading(view_);
    // Off the screen and out of GTK's toplevels now, as retireWindow does:
    // a screen reader must never reach a hidden sheet. The object itself
    // stays until the signal that got here (the web view's, a click, the
    // window manager's close) has returned; then the window goes, and the
    // result is handed on after it.
    GObject* held = G_OBJECT(g_object_ref(gobj()));
    // Makes GTK drop its own reference to the window. Without `held` this could delete the sheet
    // while one of its signal handlers is still on the stack.
    destroy();
    postToMainLoop([this, held, alive = std::weak_ptr(alive_)] {
        // `this` may dangle here, so alive_ is asked through the captured weak pointer before any
        // member is touched. The extra reference has to be released on this path too.
        if (alive.expired()) {
            g_object_unref(held);
            return;  // already destroyed, which handed the result on
        }
        // Callback and result move into locals first, since the unref below destroys the members.
        // `finished` therefore runs with the window gone and must not use the sheet.
        auto finished = std::move(finished_);
        auto ended = std::move(*result_);
        g_object_unref(held);  // deletes this
        if (finished) {
            finished(std::move(ended));
        }
    });
}

void WebAuthenticationSheet::showProblem(bool shown) {
    problem_.set_visible(shown);
}

void WebAuthenticationSheet::updateHost() {
    const char* uri = webkit_web_view_get_uri(view_);
    const auto url = uri != nullptr ? Url::parse(uri) : std::nullopt;
    const auto host = url ? url->host() : std::nullopt;
    host_.set_text(host.value_or(""));
    set_title(host.value_or(""));
}

}  // namespace velmora
