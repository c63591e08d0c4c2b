#pragma once

#include <optional>

#include "VelmoraApp/webview/core/WebViewLink.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The link that asks a web view to open `url` after `previous`: one
// generation further, or the first generation, so that even the address
// already shown opens again.
WebViewLink nextLink(const std::optional<WebViewLink>& previous, Url url);

// The Home tab's own request after the shell asked for `requested`: the
// Home page itself (without query or fragment) is reached by re-selecting
// the tab, not by a request, so it leaves `current` as it is; the incoming
// link's generation is not used.
std::optional<WebViewLink> homeRequestAfter(const std::optional<WebViewLink>& current,
                                            const std::optional<WebViewLink>& requested,
                                            const WebNavigationPolicy& policy);

}  // namespace velmora
