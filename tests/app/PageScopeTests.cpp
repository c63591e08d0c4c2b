/*
 * Runs four addresses of one site through each listed page scope under a single navigation policy,
 * and checks that a scope's text form reads back as the same scope.
 */
#include <gtest/gtest.h>

#include "VelmoraApp/webview/core/PageScope.h"

using namespace velmora;

namespace {

TEST(PageScope, keepsEachScopesOwnPages) {
    // All the addresses share this origin, so only their paths can make the results differ.
    const WebNavigationPolicy policy(WebOrigin::parse("https://computer.example:8443").value(), std::nullopt);
    const Url home = Url::parse("https://computer.example:8443/").value();
    const Url agent = Url::parse("https://computer.example:8443/__velmora_home/agent").value();
    const Url system = Url::parse("https://computer.example:8443/_system/settings").value();
    const Url photos = Url::parse("https://computer.example:8443/photos").value();

    struct Case {
        PageScope scope;
        // The order must match the calls in the loop below. The agent page, for instance, is kept
        // by anyPage, agent and awayFromHome, but not by systemPages.
        std::vector<bool> keeps;  // home, agent, system, photos
    };
    for (const Case& c : {Case{PageScope::anyPage, {true, true, true, true}},
                          Case{PageScope::home, {true, false, false, false}},
                          Case{PageScope::agent, {false, true, false, false}},
                          Case{PageScope::awayFromHome, {false, true, true, true}},
                          Case{PageScope::systemPages, {false, false, true, false}}}) {
        SCOPED_TRACE(toText(c.scope));
        EXPECT_EQ((std::vector<bool>{pageScopeKeeps(c.scope, policy, home), pageScopeKeeps(c.scope, policy, agent),
                                     pageScopeKeeps(c.scope, policy, system),
                                     pageScopeKeeps(c.scope, policy, photos)}),
                  c.keeps);
        EXPECT_EQ(pageScopeFromText(toText(c.scope)), c.scope);
    }
    // Text that names no scope gives an absent result rather than a default one.
    EXPECT_EQ(pageScopeFromText("Home"), std::nullopt);
}

}  // namespace
