/*
 * Checks which addresses a web sheet may start on, load, refuse or treat as its end, and that a
 * result reaches its caller once. One table runs each address through decideSheetNavigation for
 * two callbacks, an https page and a custom scheme, so that a row also shows that one sheet does
 * not stop at the other's callback. The ResumeOnce tests cover a late second result and several
 * threads arriving together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraApp/runtime/ResumeOnce.h"
#include "VelmoraApp/webview/core/WebAuthenticationRules.h"

using namespace velmora;

namespace {

using N = SheetNavigation;

// Matched by host and path, so the sheet can load other pages of the same host on its way here.
const WebAuthenticationCallback signInCallback = WebAuthenticationCallback::https("control.example", "/ios/callback");
// Matched by the scheme alone. It uses the shared constant, while the table spells the scheme out,
// so a changed constant fails the rows below.
const WebAuthenticationCallback reviewCallback =
    WebAuthenticationCallback::customScheme(std::string(reviewClosedScheme));

struct NavigationCase {
    const char* label;
    const char* address;
    N signIn;  // the sign-in sheet's decision
    N review;  // the review sheet's decision
};

// googletest finds this overload by the argument's type and prints the label in place of the
// struct's raw bytes.
void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.label; }

class SheetNavigationDecision : public testing::TestWithParam<NavigationCase> {};

// Both decisions are checked for each row, and the address is added to a failure because the label
// alone does not show it.
TEST_P(SheetNavigationDecision, EachSheetStopsOnlyAtItsOwnCallback) {
    const auto& c = GetParam();
    EXPECT_EQ(decideSheetNavigation(signInCallback, c.address), c.signIn) << c.address;
    EXPECT_EQ(decideSheetNavigation(reviewCallback, c.address), c.review) << c.address;
}

// A row gives the label, the address, the sign-in decision and the review decision. The same
// address can differ between them: the https callback finishes the sign-in sheet but is an
// ordinary page to the review sheet. The labels become test names, so they must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    WebAuthenticationRules, SheetNavigationDecision,
    testing::Values(
        // The sign-in callback: https, the callback host and path; port, query,
        // fragment and the spelling of host and path do not matter.
        NavigationCase{"callback", "https://control.example/ios/callback?state=s&code=c", N::finish, N::load},
        NavigationCase{"callbackOtherPort", "https://control.example:8443/ios/callback", N::finish, N::load},
        NavigationCase{"callbackUpperHost", "https://CONTROL.example/ios/callback", N::finish, N::load},
        NavigationCase{"callbackEncodedPath", "https://control.example/ios/%63allback", N::finish, N::load},
        NavigationCase{"callbackFragment", "https://control.example/ios/callback#x", N::finish, N::load},
        // Near misses are ordinary pages or refused.
        NavigationCase{"callbackOverHttp", "http://control.example/ios/callback", N::refuse, N::refuse},
        NavigationCase{"callbackTrailingSlash", "https://control.example/ios/callback/", N::load, N::load},
        NavigationCase{"callbackPathCase", "https://control.example/IOS/callback", N::load, N::load},
        NavigationCase{"callbackOtherHost", "https://control.example.evil/ios/callback", N::load, N::load},
        NavigationCase{"callbackSubdomain", "https://a.control.example/ios/callback", N::load, N::load},
        NavigationCase{"signInPage", "https://control.example/ios/sign-in?state=s", N::load, N::load},
        // The review's scheme, in any case, with or without more after it.
        NavigationCase{"reviewClosed", "velmora-review-closed:", N::refuse, N::finish},
        NavigationCase{"reviewClosedWithPath", "velmora-review-closed://done?x=1", N::refuse, N::finish},
        NavigationCase{"reviewClosedUpper", "Velmora-Review-Closed:done", N::refuse, N::finish},
        NavigationCase{"reviewClosedPrefix", "velmora-review-closed-not:x", N::refuse, N::refuse},
        // Empty frames fetch nothing; everything else that is not https stays out.
        NavigationCase{"aboutBlank", "about:blank", N::load, N::load},
        NavigationCase{"aboutSrcdoc", "ABOUT:srcdoc", N::load, N::load},
        NavigationCase{"aboutOther", "about:config", N::refuse, N::refuse},
        NavigationCase{"http", "http://control.example/", N::refuse, N::refuse},
        NavigationCase{"data", "data:text/html,<b>x</b>", N::refuse, N::refuse},
        NavigationCase{"file", "file:///etc/passwd", N::refuse, N::refuse},
        NavigationCase{"blob", "blob:https://control.example/0F1E", N::refuse, N::refuse},
        NavigationCase{"javascript", "javascript:alert(1)", N::refuse, N::refuse},
        NavigationCase{"otherScheme", "mailto:owner@control.example", N::refuse, N::refuse},
        NavigationCase{"httpsWithoutHost", "https:///ios/callback", N::refuse, N::refuse},
        NavigationCase{"empty", "", N::refuse, N::refuse},
        NavigationCase{"relative", "/ios/callback", N::refuse, N::refuse}),
    [](const auto& info) { return std::string(info.param.label); });

// Stricter than the rule for later navigation: about:blank may load inside a sheet but may not
// start one. The host may be an IP address with a port, but it must not be missing.
TEST(WebAuthenticationRules, ASheetStartsOnHttpsPagesOnly) {
    EXPECT_TRUE(isSheetStartAddress("https://control.example/ios/sign-in?state=s"));
    EXPECT_TRUE(isSheetStartAddress("https://127.0.0.1:8443/review"));
    for (const char* address : {"http://control.example/ios/sign-in", "about:blank", "data:text/html,x",
                                "velmora-review-closed:", "https:///x", "", "control.example/ios/sign-in"}) {
        EXPECT_FALSE(isSheetStartAddress(address)) << address;
    }
}

// A scheme starts with a letter and goes on with letters, digits, plus, dot or hyphen up to the
// first colon. Anything else gives an empty string, as does an address without a colon, so callers
// need no separate error.
TEST(WebAuthenticationRules, AddressSchemeIsLowerCasedAndValidated) {
    EXPECT_EQ(addressScheme("Velmora-Review-Closed:x"), "velmora-review-closed");
    EXPECT_EQ(addressScheme("a+b.c-1://x"), "a+b.c-1");
    EXPECT_EQ(addressScheme("1abc:x"), "");
    EXPECT_EQ(addressScheme(":x"), "");
    EXPECT_EQ(addressScheme("no scheme:x"), "");
    EXPECT_EQ(addressScheme("/path:x"), "");
    EXPECT_EQ(addressScheme("plain"), "");
}

using Answer = std::expected<std::string, int>;

TEST(ResumeOnce, OnlyTheFirstArrivalReachesTheCaller) {
    std::vector<Answer> delivered;
    ResumeOnce<Answer> guard([&](Answer answer) { delivered.push_back(std::move(answer)); });
    EXPECT_FALSE(guard.resumed());
    // The return value tells the caller whether its result was the one delivered. An error uses up
    // the guard just as a success does, so the address that follows is dropped.
    EXPECT_TRUE(guard.resume(std::unexpected(3)));  // a refused start
    EXPECT_FALSE(guard.resume(Answer("https://control.example/ios/callback")));  // a late completion
    EXPECT_TRUE(guard.resumed());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], Answer(std::unexpected(3)));
}

TEST(ResumeOnce, RacingThreadsResumeExactlyOnce) {
    // Atomic because the callback runs on whichever thread wins. It is counted over all rounds,
    // while the winners are counted anew in each.
    std::atomic<int> continuations{0};
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners{0};
        // A guard serves once, so each round needs its own.
        ResumeOnce<int> guard([&](int) { continuations.fetch_add(1); });
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            // The guard and the counter are captured by reference and must outlive the threads.
            threads.emplace_back([&, i] {
                if (guard.resume(i)) winners.fetch_add(1);
            });
        }
        // Destroying a jthread joins it, so all four attempts are over before the winners are
        // read.
        threads.clear();
        EXPECT_EQ(winners.load(), 1);
    }
    // 50 rounds with 4 attempts each make 200 calls, of which one in each round gets through.
    EXPECT_EQ(continuations.load(), 50);
}

}  // namespace
