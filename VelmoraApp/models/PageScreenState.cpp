/*
 * Holds a page screen's state and turns requests from the shell and the person into generation
 * counters and links. Setters mostly just store what they are given, while Back, progress, overlay
 * and top bar are worked out afresh when asked for. The two methods that return unreported values
 * remember what they last gave out, so a second caller would miss changes.
 */
#include "VelmoraApp/models/PageScreenState.h"

#include <algorithm>

#include "VelmoraApp/webview/core/PageLinks.h"

namespace velmora {

PageScreenState::PageScreenState(TabPage root, HomeDocument document, WebNavigationPolicy policy, bool leaves,
                                 std::optional<WebViewLink> requestedPage, PageRequests commands)
    : root_(root),
      document_(std::move(document)),
      policy_(std::move(policy)),
      leaves_(leaves),
      requestedPage_(std::move(requestedPage)),
      commands_(commands) {}

void PageScreenState::setRequestedPage(const std::optional<WebViewLink>& requested) {
    if (requested == requestedPage_) return;
    // An empty request is remembered too, so the same link set again after a clear opens once
    // more; the clear itself leaves link_ alone.
    requestedPage_ = requested;
    if (requested) link_ = nextLink(link_, requested->url);
}

void PageScreenState::setCommands(PageRequests commands) {
    const PageRequests previous = commands_;
    // Stored even if nothing acts on it, so a reload asked for during loading is dropped, not
    // carried out later.
    commands_ = commands;
    // Any difference counts as one request: back going from 2 to 5 goes back once.
    if (commands.back != previous.back && offersBack()) ++backGeneration_;
    if (commands.reload != previous.reload) {
        switch (loadState_) {
            case HomeLoadState::loading:
                break;
            case HomeLoadState::loaded:
                ++reloadGeneration_;
                break;
            case HomeLoadState::failed:
            case HomeLoadState::notOffered:
                // No loaded page exists to reload, so this takes the same path as retry.
                ++loadGeneration_;
                break;
        }
    }
}

bool PageScreenState::chooseSharing() {
    auto address = policy_.sharingAddress(shownPage_);
    if (!address) return false;
    sharing_ = SharingRequest::make(std::move(*address));
    return true;
}

void PageScreenState::sharingExited(const std::string& requestId, const SharingPanelExit& exit) {
    if (!sharing_ || sharing_->id != requestId) return;
    sharing_.reset();
    // Other exits, and one without an address, only close the sheet.
    if (exit.kind() == SharingPanelExit::Kind::went && exit.address()) link_ = nextLink(link_, *exit.address());
}

PageScope PageScreenState::scope() const {
    if (!leaves_) return PageScope::anyPage;
    return root_ == TabPage::agent ? PageScope::agent : PageScope::home;
}

bool PageScreenState::offersBack() const {
    // These are the conditions under which PageTopBarContent::make shows its Back button, so
    // change the two together.
    return loadState_ == HomeLoadState::loaded && root_ == TabPage::home && !policy_.isHome(shownPage_) && canGoBack_;
}

bool PageScreenState::isWaiting() const { return chrome_.title && chrome_.title->starts_with("Needs you"); }

std::optional<double> PageScreenState::progress() const {
    if (loadState_ != HomeLoadState::loaded || !chrome_.isLoading) return std::nullopt;
    // Keeps a sliver of the bar visible: 0.01 becomes 0.05, while 0.4 stays as it is.
    return std::max(chrome_.progress, 0.05);
}

std::optional<PageCommandState> PageScreenState::commandStateToReport() {
    const PageCommandState now = commandState();
    if (reportedCommandState_ == now) return std::nullopt;
    reportedCommandState_ = now;
    return now;
}

std::optional<bool> PageScreenState::waitingToReport() {
    const bool now = isWaiting();
    // An empty optional differs from false as well, so the first call reports even a page that is
    // not waiting.
    if (reportedWaiting_ == now) return std::nullopt;
    reportedWaiting_ = now;
    return now;
}

}  // namespace velmora
