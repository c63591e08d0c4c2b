#pragma once

#include <functional>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include "VelmoraApp/models/ComputerPage.h"
#include "VelmoraApp/models/ComputerPageState.h"
#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/ui/page/OwnerPageUnavailable.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// One of the computer's own settings pages, pushed over the Settings tab:
// a top bar with the page's title and a "Settings" back button, and the
// page in an owner web view on a private, non-persistent data store of its
// own, so that every showing opens a web session of its own. The busy
// indicator or the page-unavailable view covers the web view until the page
// shows. Pages out of the computer's system pages go to `onLeave`; the
// shell's reload counter reloads a shown page or loads a failed one again.
// Main thread only.
class ComputerPageView : public Gtk::Box {
public:
    static constexpr const char* identifier = "velmora-computer-page";
    static constexpr const char* backIdentifier = "velmora-computer-page-back";
    static constexpr const char* titleIdentifier = "velmora-computer-page-title";
    static constexpr const char* progressIdentifier = "velmora-computer-page-progress";
    static constexpr const char* webViewIdentifier = "velmora-computer-page-web-view";
    static constexpr const char* failureDetail =
        "Your computer may be restarting or offline. Go back to Settings or try again.";

    // `onCanReloadChange` hears false at once, then every change;
    // `dismiss` takes the view off the Settings stack (the caller does so
    // from the main loop, never inside the call).
    ComputerPageView(ComputerPage page, HomeDocument document, WebNavigationPolicy policy, WebSessionOpener opener,
                     std::function<void(WebSessionEnd)> onSessionEnd, int reloadRequest,
                     std::function<void(bool)> onCanReloadChange, std::function<void(const Url&)> onLeave,
                     std::function<void()> dismiss, OwnerWebViewOptions options = {});
    ~ComputerPageView() override;
    ComputerPageView(const ComputerPageView&) = delete;
    ComputerPageView& operator=(const ComputerPageView&) = delete;

    // The shell's reload counter changed.
    void setReloadRequest(int reloadRequest);

    ComputerPage page() const { return page_; }
    const ComputerPageState& state() const { return state_; }
    OwnerWebView& webView() { return *webView_; }

    // The person's actions, as the widgets call them.
    void retry();
    void goBack();

private:
    OwnerWebViewFields webViewFields();
    void loadStateChanged(HomeLoadState state);
    void showState();
    void buildTopBar(const std::string& title);

    ComputerPage page_;
    HomeDocument document_;
    WebNavigationPolicy policy_;
    WebSessionOpener opener_;
    std::function<void(WebSessionEnd)> onSessionEnd_;
    std::function<void(bool)> onCanReloadChange_;
    std::function<void(const Url&)> onLeave_;
    std::function<void()> dismiss_;
    ComputerPageState state_;

    Gtk::Overlay bar_;
    Gtk::Label title_;
    Gtk::Box barRow_;
    Gtk::Button back_;
    Gtk::Box backContent_;
    Gtk::Image backIcon_;
    Gtk::Label backLabel_;
    Gtk::Separator divider_;

    Gtk::Overlay content_;
    std::unique_ptr<OwnerWebView> webView_;
    Gtk::Spinner spinner_;
    std::unique_ptr<OwnerPageUnavailable> failed_;
    std::unique_ptr<OwnerPageUnavailable> notOffered_;
};

}  // namespace velmora
