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

PageScreen::Fields HomeView::screenFields() {
    PageScreen::Fields made(fields_.root, fields_.document, fields_.policy, fields_.opener);
    made.onSessionEnd = fields_.onSessionEnd;
    made.requestedPage = homeRequest_;
    made.homeAgain = fields_.root == TabPage::home ? fields_.homeAgain : 0;
    made.commands = fields_.commands;
    made.onCommandStateChange = fields_.onCommandStateChange;
    if (fields_.root == TabPage::agent) {
        // The data store the page came from is not needed: Home uses the same one.
        made.onOpen = [open = fields_.onOpenInHome](const Url& url, const std::shared_ptr<WebViewDataStore>&) {
            if (open) open(url);
        };
    }
    made.onAgentFound = fields_.onAgentFound;
    made.onWaitingChange = fields_.onWaitingChange;
    made.openURL = fields_.openURL;
    return made;
}

}  // namespace velmora
