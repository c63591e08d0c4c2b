#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// Which of the owner's pages a web view keeps; the others leave it.
enum class PageScope { anyPage, home, agent, awayFromHome, systemPages };

// Whether a page of the owner's computer, asked for with "GET", belongs to
// `scope`. Addresses off the computer, the exchange and other methods are
// the caller's business: this is only the last step of the view's test.
bool pageScopeKeeps(PageScope scope, const WebNavigationPolicy& policy, const Url& url);

std::string_view toText(PageScope scope);
std::optional<PageScope> pageScopeFromText(std::string_view text);
std::ostream& operator<<(std::ostream& out, PageScope scope);

}  // namespace velmora
