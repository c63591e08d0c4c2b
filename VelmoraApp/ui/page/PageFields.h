#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraApp/models/PageRequests.h"
#include "VelmoraApp/models/TabPage.h"
#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/webview/core/OwnerWebViewFields.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraApp/webview/core/WebViewLink.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// What the shell hands the page of one root web tab (HomeView), and the tab
// its page screen; the shell's later values arrive through their update().
struct PageFields {
    PageFields(TabPage root, HomeDocument document, WebNavigationPolicy policy, WebSessionOpener opener)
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
    // Empty: every page loads in this screen. Otherwise pages out of the
    // tab's scope go here (at creation only). Only the Agent tab has one:
    // its owner's other pages open in the Home tab.
    OwnerWebViewFields::Leave onOpen;
    // Empty: no agent-page probe (at creation only). The Home tab's only.
    std::function<void(bool)> onAgentFound;
    std::function<void(bool)> onWaitingChange = [](bool) {};
    // Hands an address to the default browser.
    std::function<void(const Url&)> openURL = [](const Url&) {};
};

}  // namespace velmora
