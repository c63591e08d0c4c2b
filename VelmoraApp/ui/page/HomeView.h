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
// the agent pages and hands the owner's other pages to the shell's onOpen,
// which opens them in the Home tab; it ignores the shell's re-selection
// counter.
// Main thread only.
class HomeView : public Gtk::Box {
public:
    using Fields = PageFields;

    HomeView(Fields fields, PageScreen::Parts parts = {});

    // The shell's values changed.
    void update(const Fields& fields);

    PageScreen& screen() { return screen_; }
    const std::optional<WebViewLink>& homeRequest() const { return homeRequest_; }

private:
    PageFields screenFields();

    Fields fields_;
    std::optional<WebViewLink> homeRequest_;
    PageScreen screen_;
};

}  // namespace velmora
