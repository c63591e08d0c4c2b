/*
 * Tests a page against a view's scope by asking the navigation policy, and turns scopes into text
 * and back through one table, so that both directions use the same names.
 */
#include "VelmoraApp/webview/core/PageScope.h"

#include <array>
#include <ostream>
#include <utility>

namespace velmora {

namespace {

// A new scope needs a row here as well as a case below: without one it prints as "anyPage" and its
// name cannot be read back.
constexpr std::array<std::pair<PageScope, std::string_view>, 5> names{{
    {PageScope::anyPage, "anyPage"},
    {PageScope::home, "home"},
    {PageScope::agent, "agent"},
    {PageScope::awayFromHome, "awayFromHome"},
    {PageScope::systemPages, "systemPages"},
}};

}  // namespace

bool pageScopeKeeps(PageScope scope, const WebNavigationPolicy& policy, const Url& url) {
    switch (scope) {
        case PageScope::anyPage:
            return true;
        case PageScope::home:
            return policy.isHome(url);
        case PageScope::agent:
            return policy.isAgentPage(url);
        case PageScope::awayFromHome:
            return !policy.isHome(url);
        case PageScope::systemPages:
            return policy.isSystemPage(url);
    }
    // Reached only by a value outside the enum, which then keeps pages as `anyPage` does.
    return true;
}

std::string_view toText(PageScope scope) {
    for (const auto& [value, name] : names) {
        if (value == scope) {
            return name;
        }
    }
    return "anyPage";
}

// The match is exact, case included: "Home" gives none.
std::optional<PageScope> pageScopeFromText(std::string_view text) {
    for (const auto& [value, name] : names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, PageScope scope) { return out << toText(scope); }

}  // namespace velmora
