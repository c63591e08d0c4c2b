/*
 * Turns a request to open an address into a link numbered after an earlier one.
 */
#include "VelmoraApp/webview/core/PageLinks.h"

namespace velmora {

WebViewLink nextLink(const std::optional<WebViewLink>& previous, Url url) {
    return WebViewLink(std::move(url), previous ? previous->generation + 1 : 1);
}

std::optional<WebViewLink> homeRequestAfter(const std::optional<WebViewLink>& current,
                                            const std::optional<WebViewLink>& requested,
                                            const WebNavigationPolicy& policy) {
    if (!requested) return current;
    const Url& url = requested->url;
    // A query or fragment makes Home a request of its own: with `current` at generation 4, Home
    // with "?a=1" becomes generation 5.
    if (policy.isHome(url) && !url.query() && !url.fragment()) return current;
    return nextLink(current, url);
}

}  // namespace velmora
