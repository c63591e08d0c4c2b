/*
 * Wraps one PageScreen and adapts the shell's values to its tab: screenFields() runs at creation
 * and on each update(), so both go through the same rules.
 */
#include "VelmoraApp/ui/page/HomeView.h"

#include "VelmoraApp/webview/core/PageLinks.h"

namespace velmora {

HomeView::HomeView(Fields fields, PageScreen::Parts parts)
    : Gtk::Box(Gtk::Orientation::VERTICAL), fields_(std::move(fields)), screen_(screenFields(), std::move(parts)) {
    set_hexpand(true);
    set_vexpand(true);
    append(screen_);
}

void HomeView::update(const Fields& fields) {
    // Only a change acts: the value present when the view was made does not.
    if (fields.requestedPage != fields_.requestedPage) {
        homeRequest_ = homeRequestAfter(homeRequest_, fields.requestedPage, fields.policy);
    }
    fields_ = fields;
    screen_.update(screenFields());
}

PageFields HomeView::screenFields() {
    PageFields made = fields_;
    made.requestedPage = homeRequest_;
    if (made.root != TabPage::home) made.homeAgain = 0;
    if (made.root != TabPage::agent) {
        made.onOpen = nullptr;
    } else if (!made.onOpen) {
        // The screen takes an empty onOpen to mean that every page loads in it, so the Agent tab
        // gets one that does nothing.
        made.onOpen = [](const Url&, const std::shared_ptr<WebViewDataStore>&) {};
    }
    return made;
}

}  // namespace velmora
