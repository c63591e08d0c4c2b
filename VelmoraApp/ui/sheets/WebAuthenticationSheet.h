#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "VelmoraApp/webview/core/WebAuthenticationRules.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/session/WebAuthenticationFailure.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// A server certificate that a sheet's network session accepts for one host,
// beside the system's authorities. Only tests hand one in, for their own
// servers; the application never does.
struct SheetTrustedCertificate {
    std::string host;
    std::string pem;
};

struct WebAuthenticationSheetOptions {
    std::vector<SheetTrustedCertificate> trustedCertificates;
};

// The modal window in which the owner signs in or reviews: one web view on a
// network session of its own (persistent, and never the default one, which
// signing out clears), the shown page's host read-only in its header.
//
// It ends at its callback address, which is handed back without being
// fetched, also when a server redirects there. Apart from the callback it
// loads https pages only; pages that ask for a new window load in this one.
// Closing it (its Cancel button, Escape, the window manager) is a
// cancellation.
//
// Main thread only. The window owns itself: it goes away once it has ended.
class WebAuthenticationSheet : public Gtk::Window {
public:
    using Result = std::expected<Url, WebAuthenticationFailure>;
    using Finished = std::move_only_function<void(Result)>;

    // Shows a sheet over presentationWindow() loading `address`. `finished`
    // then runs exactly once, from the main loop: with the callback address,
    // `cancelled` when the window is closed, or `failed` when the page's web
    // process ends. Returns nullptr, and never runs `finished`, when the sheet
    // cannot start (the address is not https, or GTK has no display).
    static WebAuthenticationSheet* open(const Url& address, WebAuthenticationCallback callback,
                                        const WebAuthenticationSheetOptions& options, Finished finished);

    // The host of the shown page, as the header shows it.
    std::string shownHost() const;
    WebKitWebView* webView() const { return view_; }
    // True once the sheet has ended (it may still be on its way out).
    bool hasEnded() const { return ended_; }

    ~WebAuthenticationSheet() override;

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Use open().
    WebAuthenticationSheet(Key, WebAuthenticationCallback callback, Finished finished);

private:
    void end(Result result);
    void reachCallback(const std::string& address);
    void showProblem(bool shown);
    void updateHost();

    // The web view's signal handlers (WebKit types stay in the source file).
    struct Handlers;

    WebAuthenticationCallback callback_;
    Finished finished_;
    std::optional<Result> result_;
    bool ended_ = false;
    WebKitWebView* view_ = nullptr;  // holds a reference of its own
    Gtk::Box body_;
    Gtk::Label host_;
    Gtk::Label problem_;
    // Lets jobs queued on the main loop see whether the window still exists.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velmora
