/*
 * Decides whether the bar over a page is on show and, if it is, gathers the host, Back button and
 * menu for it. A hidden bar keeps every other field at its default, so two hidden bars compare
 * equal whatever page lies beneath.
 */
#include "VelmoraApp/models/PageTopBarContent.h"

#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

std::optional<std::string> PageTopBarContent::thingHostOf(const WebNavigationPolicy& policy,
                                                          const std::optional<Url>& shownPage) {
    if (!shownPage) return std::nullopt;
    const auto origin = WebOrigin::fromURL(*shownPage);
    // A page without a web origin and one whose origin is not a Thing's both give no host.
    if (!origin || !policy.isThingOrigin(*origin)) return std::nullopt;
    return origin->host();
}

PageTopBarContent PageTopBarContent::make(HomeLoadState state, TabPage root, const WebNavigationPolicy& policy,
                                          const std::optional<Url>& shownPage, bool canGoBack) {
    PageTopBarContent content;
    content.shown = state == HomeLoadState::loaded && root == TabPage::home && !policy.isHome(shownPage);
    if (!content.shown) return content;
    // May be empty while the bar is shown; the bar then simply names no host.
    content.thingHost = thingHostOf(policy, shownPage);
    content.showsBack = canGoBack;
    content.menu = PageMenuItem::forPage(policy, shownPage);
    return content;
}

std::ostream& operator<<(std::ostream& out, const PageTopBarContent& content) {
    if (!content.shown) return out << "PageTopBarContent(hidden)";
    out << "PageTopBarContent(host " << content.thingHost.value_or("<none>") << ", back " << content.showsBack
        << ", menu [";
    // Identifiers alone are printed, which is enough to tell the entries and their order.
    for (const auto& item : content.menu) out << " " << item.identifier;
    return out << " ])";
}

}  // namespace velmora
