#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <gtkmm/box.h>

#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraApp/models/PageRequests.h"
#include "VelmoraApp/ui/page/PageScreen.h"
#include "VelmoraApp/models/TabPage.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraApp/webview/core/WebViewLink.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The page of one root web tab of the shell, Home or Agent. It keeps the
// tab's own requested link and shows one page screen. The Agent tab keeps
// the agent pages and hands the owner's other pages to the shell, which
// opens them in the Home tab; it ignores the shell's re-selection counter.
// Main thread only.
class HomeView : public Gtk::Box {
public:
    struct Fields {
        Fields(TabPage root, HomeDocument document, WebNavigationPolicy policy, WebSessionOpener opener)
            : root(root), document(std::move(document)), policy(std::move(policy)), opener(std::move(opener)) {}

        TabPage root;
        HomeDocument document;
        WebNavigationPolicy policy;
        WebSessionOpener opener;  // at creation only
        std::function<void(WebSessionEnd)> onSessionEnd = [](WebSessionEnd) {};
        // A page the shell asks the tab to show.
        std::optional<WebViewLink> requestedPage;
        // Bumped by the shell when the selected tab is chosen again.
        std::int64_t homeAgain = 0;
        PageRequests commands;
        std::function<void(PageCommandState)> onCommandStateChange = [](PageCommandState) {};
        // The Home tab's only (at creation only).
        std::function<void(bool)> onAgentFound;
        std::function<void(bool)> onWaitingChange = [](bool) {};
        // An Agent-tab page asks to be opened in the Home tab.
        std::function<void(const Url&)> onOpenInHome = [](const Url&) {};
        // Hands an address to the default browser.
        std::function<void(const Url&)> openURL = [](const Url&) {};
    };

    HomeView(Fields fields, PageScreen::Parts parts = {});

    // The shell's values changed.
    void update(const Fields& fields);

    PageScreen& screen() { return screen_; }
    const std::optional<WebViewLink>& homeRequest() const { return homeRequest_; }

private:
    PageScreen::Fields screenFields();

    Fields fields_;
    std::optional<WebViewLink> homeRequest_;
    PageScreen screen_;
};

}  // namespace velmora
