// The page screen's rules apart from its widgets: overlay, progress,
// requests, reports, top bar and More menu, sharing requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraApp/webview/core/PageLinks.h"
#include "VelmoraApp/models/PageScreenState.h"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::Field;

namespace {

// Drives the page screen's state object with no web view or window: a test sets the load state,
// shown page, back history, page chrome and command counters, then reads what follows from them.
// Requests to a web view appear as generation numbers, so a test proves that something was asked,
// or ignored, by whether the number moved. Some answers need no screen and are checked through
// PageOverlay::make and homeRequestAfter directly. The constants here are shared but const, and
// each test builds its own state, so tests can run in any order.
const WebNavigationPolicy policy(WebOrigin::parse("https://computer.example:8443").value(), std::nullopt);

Url url(const std::string& text) { return Url::parse(text).value(); }

// Home is the bare root of the computer's origin. The pages below differ from it in path or host,
// and those differences are what the tables sort pages by.
const Url homePage = url("https://computer.example:8443/");
const Url ownerPage = url("https://computer.example:8443/pages/lamp");
const Url systemPage = url("https://computer.example:8443/_system/agents");
const Url thingPage = url("https://lamp.computer.example:8443/rooms/2?x=1");
// Must stay below homePage: constants in one file are initialised from top to bottom, so moving
// this up would read a Url that is not constructed yet.
const HomeDocument document = HomeDocument::remote(homePage);

// The commands are a starting point, not requests: a screen made with {3, 5} acts only once a
// counter moves on from there. No page is requested either, so the link test calls the constructor
// itself.
PageScreenState screen(TabPage root = TabPage::home, bool leaves = false, PageRequests commands = {}) {
    return PageScreenState(root, document, policy, leaves, std::nullopt, commands);
}

// A Home-tab screen showing `page`, loaded, able to go back.
PageScreenState showing(const std::optional<Url>& page, TabPage root = TabPage::home) {
    auto state = screen(root);
    state.setLoadState(HomeLoadState::loaded);
    state.setShownPage(page);
    // Back history is granted here so that a missing back button in a test comes from the kind of
    // page or the load state, not from an empty history.
    state.setCanGoBack(true);
    return state;
}

// With the defaults a chrome carries only a title and is not loading, which is what the waiting
// tests need; the progress test passes all three values.
WebPageChrome chrome(std::optional<std::string> title, double progress = 0, bool isLoading = false) {
    return WebPageChrome::make(std::move(title), std::nullopt, progress, isLoading);
}

TEST(PageScreenState, OverlayFollowsTheLoadStateAndTheTab) {
    using Kind = PageOverlay::Kind;
    struct Case {
        HomeLoadState state;
        TabPage root;
        Kind kind;
        std::string label;       // the indicator's accessible label
        std::string identifier;  // the unavailable view's stem
        std::string name;
    };
    // Rows without an unavailable view leave identifier and name empty, and these are never
    // compared. The label is compared in each row, so an unavailable overlay must also have an
    // empty one.
    for (const Case& c : {
             Case{HomeLoadState::loading, TabPage::home, Kind::indicator, "Opening Home", "", ""},
             Case{HomeLoadState::loading, TabPage::agent, Kind::indicator, "Opening your agent", "", ""},
             Case{HomeLoadState::loaded, TabPage::home, Kind::none, "", "", ""},
             Case{HomeLoadState::failed, TabPage::home, Kind::unavailable, "", "velmora-home", "Home"},
             Case{HomeLoadState::notOffered, TabPage::agent, Kind::unavailable, "", "velmora-agent", "Your agent"},
         }) {
        SCOPED_TRACE(::testing::Message() << c.state << " " << c.root);
        const auto bundled = HomeDocument::bundled("<p>agent</p>", url("https://computer.example:8443/base/"));
        const PageOverlay overlay = PageOverlay::make(c.state, c.root, bundled);
        EXPECT_EQ(overlay.kind, c.kind);
        EXPECT_EQ(overlay.accessibilityLabel, c.label);
        // ASSERT, because the checks below dereference the value. It leaves the whole test, so a
        // mismatch here also skips the remaining rows.
        ASSERT_EQ(overlay.unavailable.has_value(), c.kind == Kind::unavailable);
        if (!overlay.unavailable) continue;
        EXPECT_EQ(overlay.unavailable->identifier, c.identifier);
        EXPECT_EQ(overlay.unavailable->name, c.name);
        // Only failed and notOffered rows get this far, so the two-way choice covers both. The
        // detail text below is the same for either reason.
        EXPECT_EQ(overlay.unavailable->reason, c.state == HomeLoadState::failed
                                                   ? OwnerPageUnavailableReason::failed
                                                   : OwnerPageUnavailableReason::notOffered);
        EXPECT_EQ(overlay.unavailable->failureDetail,
                  "Your computer may be restarting or offline. Settings still opens.");
        EXPECT_EQ(overlay.unavailable->address, bundled.url()) << "a bundled page names its base address";
    }
}

TEST(PageScreenState, ProgressBarOnlyWhileAShownPageLoadsAgainAndNeverBelowFivePercent) {
    struct Case {
        HomeLoadState state;
        WebPageChrome chrome;
        std::optional<double> progress;
    };
    // Two conditions must hold together: the load state is loaded and the chrome says it is
    // loading. A reported 0 or 0.01 is raised to 0.05, 0.6 passes unchanged, and a finished page
    // at 1 shows no bar.
    for (const Case& c : {
             Case{HomeLoadState::loading, chrome("Home", 0.5, true), std::nullopt},  // the indicator covers it
             Case{HomeLoadState::loaded, chrome("Home", 0, true), 0.05},
             Case{HomeLoadState::loaded, chrome("Home", 0.01, true), 0.05},
             Case{HomeLoadState::loaded, chrome("Home", 0.6, true), 0.6},
             Case{HomeLoadState::loaded, chrome("Home", 1, false), std::nullopt},
             Case{HomeLoadState::failed, chrome("Home", 0.6, true), std::nullopt},
         }) {
        SCOPED_TRACE(::testing::Message() << c.state << " " << c.chrome);
        auto state = screen();
        state.setLoadState(c.state);
        state.setChrome(c.chrome);
        // The doubles are compared exactly, so progress() has to return the reported value or the
        // floor itself, without rounding or scaling.
        EXPECT_EQ(state.progress(), c.progress);
    }
}

TEST(PageScreenState, BackRequestGoesBackOnlyWhenBackIsOffered) {
    struct Case {
        const char* what;
        TabPage root;
        HomeLoadState state;
        std::optional<Url> page;
        bool canGoBack;
        bool goesBack;
    };
    // The first row meets all the conditions and the others each break one, so a failing row names
    // the condition that was lost. A query does not make Home another page here, though it does
    // for a requested page in homeRequestAfter.
    for (const Case& c : {
             Case{"a page away from Home", TabPage::home, HomeLoadState::loaded, ownerPage, true, true},
             Case{"the Home page", TabPage::home, HomeLoadState::loaded, homePage, true, false},
             Case{"Home with a query", TabPage::home, HomeLoadState::loaded, url(homePage.text() + "?a=1"), true,
                  false},
             Case{"no page yet", TabPage::home, HomeLoadState::loaded, std::nullopt, true, false},
             Case{"nothing to go back to", TabPage::home, HomeLoadState::loaded, ownerPage, false, false},
             Case{"loading", TabPage::home, HomeLoadState::loading, ownerPage, true, false},
             Case{"failed", TabPage::home, HomeLoadState::failed, ownerPage, true, false},
             Case{"not offered", TabPage::home, HomeLoadState::notOffered, ownerPage, true, false},
             Case{"the Agent tab", TabPage::agent, HomeLoadState::loaded, ownerPage, true, false},
         }) {
        SCOPED_TRACE(c.what);
        auto state = screen(c.root);
        state.setLoadState(c.state);
        state.setShownPage(c.page);
        state.setCanGoBack(c.canGoBack);
        // The second flag is false only while loading. It stays true after a failure or when Home
        // is not offered, since a reload request then opens the page again.
        EXPECT_EQ(state.commandState(), (PageCommandState{c.goesBack, c.state != HomeLoadState::loading}));
        // The first counter is for back and the second for reload. The screen began at {0, 0}, so
        // this is one new back request, and it is dropped when back is not offered.
        state.setCommands({1, 0});
        EXPECT_EQ(state.backGeneration(), c.goesBack ? 1 : 0);
        state.setCommands({1, 0});  // the same counter again asks nothing
        EXPECT_EQ(state.backGeneration(), c.goesBack ? 1 : 0);
        EXPECT_EQ(state.reloadGeneration(), 0);
        EXPECT_EQ(state.loadGeneration(), 0);
    }
}

TEST(PageScreenState, ReloadRequestReloadsAShownPageAndReopensAFailedOne) {
    struct Case {
        HomeLoadState state;
        std::int64_t reloadGeneration;
        std::int64_t loadGeneration;
    };
    // One request has three outcomes: ignored while loading, a reload when a page is loaded, and a
    // fresh load when there is none to reload. No row moves both generations.
    for (const Case& c : {Case{HomeLoadState::loading, 0, 0}, Case{HomeLoadState::loaded, 1, 0},
                          Case{HomeLoadState::failed, 0, 1}, Case{HomeLoadState::notOffered, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.state);
        // The counters the screen was made with are not requests.
        auto state = screen(TabPage::home, false, {3, 5});
        state.setLoadState(c.state);
        EXPECT_EQ(state.reloadGeneration(), 0);
        // Only the reload counter moves, from 5 to 6. The back counter stays at 3, so the back
        // generation must remain 0 even though 3 is not zero.
        state.setCommands({3, 6});
        EXPECT_EQ(state.reloadGeneration(), c.reloadGeneration);
        EXPECT_EQ(state.loadGeneration(), c.loadGeneration);
        EXPECT_EQ(state.backGeneration(), 0);
    }
    auto state = screen();
    state.setLoadState(HomeLoadState::failed);
    // A retry has no counter to compare with, so two calls in a row are two loads, unlike a
    // repeated command value.
    state.retry();
    state.retry();
    EXPECT_EQ(state.loadGeneration(), 2);
}

TEST(PageScreenState, ReportsCommandStateAndWaitingFirstThenOnlyChanges) {
    auto state = screen();
    // Reading a report also marks it as delivered, so the same call two lines down returns
    // nothing. An extra call added for debugging would swallow a report. The first read answers
    // even when the values are still false.
    EXPECT_EQ(state.commandStateToReport(), (PageCommandState{false, false}));
    EXPECT_EQ(state.waitingToReport(), false);
    EXPECT_EQ(state.commandStateToReport(), std::nullopt);
    EXPECT_EQ(state.waitingToReport(), std::nullopt);

    state.setLoadState(HomeLoadState::loaded);
    state.setShownPage(ownerPage);
    // Two setters ran since the last read, yet there is one report, holding the state at the time
    // of reading. Back is still false because no history has been set.
    EXPECT_EQ(state.commandStateToReport(), (PageCommandState{false, true}));
    state.setCanGoBack(true);
    EXPECT_EQ(state.commandStateToReport(), (PageCommandState{true, true}));
    // The history flag is still true; reaching Home alone withdraws back, and that counts as a
    // change to report.
    state.setShownPage(homePage);
    EXPECT_EQ(state.commandStateToReport(), (PageCommandState{false, true}));

    state.setChrome(chrome("Needs you: approve a client"));
    EXPECT_EQ(state.waitingToReport(), true);
    // The title changes but the answer drawn from it does not, so there is nothing to report.
    // Comparing titles instead would repeat the report with each new wording.
    state.setChrome(chrome("Needs you"));
    EXPECT_EQ(state.waitingToReport(), std::nullopt) << "still waiting";
    state.setChrome(chrome(std::nullopt));
    EXPECT_EQ(state.waitingToReport(), false);
}

TEST(PageScreenState, WaitingNeedsTheExactPrefix) {
    // The match is case-sensitive and anchored at the start, with any text allowed after it. A
    // page that merely mentions the words later in its title is not waiting.
    for (const auto& [title, waiting] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {"Needs you", true},
             {"Needs you \u2014 2 clients", true},
             {"needs you", false},
             {"NEEDS YOU", false},
             {"Home \u2014 Needs you", false},
             {"Needs yo", false},
             {std::nullopt, false},
         }) {
        SCOPED_TRACE(title.value_or("<none>"));
        auto state = screen(TabPage::agent);
        state.setChrome(chrome(title));
        EXPECT_EQ(state.isWaiting(), waiting);
    }
}

TEST(PageScreenState, EachRequestedPageBecomesTheNextLinkGeneration) {
    // The request present when the screen is made is not acted on.
    PageScreenState state(TabPage::home, document, policy, false, WebViewLink(ownerPage, 4), {});
    EXPECT_EQ(state.link(), std::nullopt);
    state.setRequestedPage(WebViewLink(ownerPage, 4));
    EXPECT_EQ(state.link(), std::nullopt);

    // The link's generation is the screen's own count, not the request's number: request 5 becomes
    // generation 1 and request 6 becomes 2.
    state.setRequestedPage(WebViewLink(ownerPage, 5));
    EXPECT_EQ(state.link(), WebViewLink(ownerPage, 1));
    state.setRequestedPage(WebViewLink(ownerPage, 6));
    EXPECT_EQ(state.link(), WebViewLink(ownerPage, 2)) << "the same address opens again";
    state.setRequestedPage(std::nullopt);
    EXPECT_EQ(state.link(), WebViewLink(ownerPage, 2));
    // The request's number is lower than the earlier ones but is still acted on after the empty
    // request, so numbers need not grow. The count continues from 2 to 3.
    state.setRequestedPage(WebViewLink(systemPage, 1));
    EXPECT_EQ(state.link(), WebViewLink(systemPage, 3));
}

TEST(PageScreenState, HomeTabIgnoresRequestsForTheHomePageItself) {
    struct Case {
        std::optional<Url> requested;
        bool navigates;
    };
    // An address without a path equals Home, but a query, a fragment or even a bare question mark
    // makes it a different request that navigates.
    for (const Case& c : {
             Case{homePage, false},
             Case{url("https://computer.example:8443"), false},
             Case{url("https://computer.example:8443/?tab=2"), true},
             Case{url("https://computer.example:8443/#things"), true},
             Case{url("https://computer.example:8443/?"), true},
             Case{ownerPage, true},
             Case{std::nullopt, false},
         }) {
        SCOPED_TRACE(c.requested ? c.requested->text() : "<none>");
        // Generation 7 and request number 42 are far apart so that the source of the result shows:
        // a navigation gives 8, and an ignored request returns the current link untouched.
        const std::optional<WebViewLink> current = WebViewLink(systemPage, 7);
        const std::optional<WebViewLink> requested =
            c.requested ? std::optional<WebViewLink>(WebViewLink(*c.requested, 42)) : std::nullopt;
        const auto next = homeRequestAfter(current, requested, policy);
        EXPECT_EQ(next, c.navigates ? std::optional<WebViewLink>(WebViewLink(*c.requested, 8)) : current);
    }
    EXPECT_EQ(homeRequestAfter(std::nullopt, WebViewLink(ownerPage, 42), policy), WebViewLink(ownerPage, 1));
}

// When pages do not leave the tab, both tabs have the same scope; the root matters only once the
// flag is set.
TEST(PageScreenState, ScopeComesFromTheTabWhenPagesLeaveIt) {
    EXPECT_EQ(screen(TabPage::home, false).scope(), PageScope::anyPage);
    EXPECT_EQ(screen(TabPage::agent, false).scope(), PageScope::anyPage);
    EXPECT_EQ(screen(TabPage::home, true).scope(), PageScope::home);
    EXPECT_EQ(screen(TabPage::agent, true).scope(), PageScope::agent);
}

TEST(PageScreenState, TopBarAndMoreMenuByPageKind) {
    const auto ids = [](const PageTopBarContent& bar) {
        std::vector<std::string> out;
        for (const auto& item : bar.menu) out.push_back(item.identifier);
        return out;
    };
    const std::vector<std::string> fullMenu{"velmora-home-sharing", "velmora-home-add-to-dock",
                                            "velmora-home-open-in-browser"};
    struct Case {
        const char* what;
        TabPage root;
        HomeLoadState state;
        std::optional<Url> page;
        bool shown;
        std::optional<std::string> host;
        std::vector<std::string> menu;
    };
    // The bar and its menu are decided separately: system, reserved and foreign pages get a bar
    // with an empty menu. Only a Thing page names a host; an owner page on the computer's own host
    // has the full menu without one.
    for (const Case& c : {
             Case{"Home", TabPage::home, HomeLoadState::loaded, homePage, false, std::nullopt, {}},
             Case{"nothing shown", TabPage::home, HomeLoadState::loaded, std::nullopt, false, std::nullopt, {}},
             Case{"loading", TabPage::home, HomeLoadState::loading, ownerPage, false, std::nullopt, {}},
             Case{"failed", TabPage::home, HomeLoadState::failed, ownerPage, false, std::nullopt, {}},
             Case{"Agent tab", TabPage::agent, HomeLoadState::loaded, thingPage, false, std::nullopt, {}},
             Case{"system page", TabPage::home, HomeLoadState::loaded, systemPage, true, std::nullopt, {}},
             Case{"reserved page", TabPage::home, HomeLoadState::loaded,
                  url("https://computer.example:8443/__velmora_home/agent"), true, std::nullopt, {}},
             Case{"owner page", TabPage::home, HomeLoadState::loaded, ownerPage, true, std::nullopt, fullMenu},
             Case{"Thing page", TabPage::home, HomeLoadState::loaded, thingPage, true, "lamp.computer.example",
                  fullMenu},
             Case{"other site", TabPage::home, HomeLoadState::loaded, url("https://elsewhere.example/"), true,
                  std::nullopt, {}},
         }) {
        SCOPED_TRACE(c.what);
        auto state = showing(c.page, c.root);
        // Replaces the loaded state that showing() set, so the loading and failed rows still hold
        // a page and history, and only the load state can hide the bar.
        state.setLoadState(c.state);
        const auto bar = state.topBar();
        EXPECT_EQ(bar.shown, c.shown);
        EXPECT_EQ(bar.thingHost, c.host);
        EXPECT_EQ(ids(bar), c.menu);
        // Back is available in each row, so the button must appear exactly when the bar does. The
        // case after the loop separates the two.
        EXPECT_EQ(bar.showsBack, c.shown);
        if (!bar.menu.empty()) {
            EXPECT_THAT(bar.menu, ElementsAre(Field(&PageMenuItem::title, "Sharing"),
                                              Field(&PageMenuItem::title, "Install as Web Application\u2026"),
                                              Field(&PageMenuItem::title, "Open in Browser")));
        }
    }
    auto cannotGoBack = showing(thingPage);
    cannotGoBack.setCanGoBack(false);
    EXPECT_FALSE(cannotGoBack.topBar().showsBack);
    EXPECT_TRUE(cannotGoBack.topBar().shown);
}

TEST(PageScreenState, OnlyTheExitOfTheSharingRequestOnShowCounts) {
    auto state = showing(thingPage);
    ASSERT_TRUE(state.chooseSharing());
    // A copy, because the next choice replaces the request held by the state, and the old id is
    // needed later to play the stale exit.
    const SharingRequest first = *state.sharing();
    EXPECT_EQ(first.link, policy.sharingAddress(thingPage));
    ASSERT_TRUE(state.chooseSharing());
    const SharingRequest second = *state.sharing();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.id.size(), 36u);

    state.sharingExited(first.id, SharingPanelExit::went(ownerPage));
    EXPECT_EQ(state.sharing(), second) << "a stale exit is ignored";
    EXPECT_EQ(state.link(), std::nullopt) << "with its address";

    // The matching exit closes the sheet and turns the address into a link request in one step.
    // The same id sent again finds no open request, so its address is dropped.
    state.sharingExited(second.id, SharingPanelExit::went(ownerPage));
    EXPECT_EQ(state.sharing(), std::nullopt);
    EXPECT_EQ(state.link(), WebViewLink(ownerPage, 1));
    state.sharingExited(second.id, SharingPanelExit::went(systemPage));
    EXPECT_EQ(state.link(), WebViewLink(ownerPage, 1)) << "a late exit after the sheet closed does nothing";

    ASSERT_TRUE(state.chooseSharing());
    state.sharingExited(state.sharing()->id, SharingPanelExit::closed());
    EXPECT_EQ(state.sharing(), std::nullopt);
    EXPECT_EQ(state.link(), WebViewLink(ownerPage, 1));

    ASSERT_TRUE(state.chooseSharing());
    // The generation is 2, not more: neither the plain close nor the two ignored exits used up a
    // number.
    state.sharingExited(state.sharing()->id, SharingPanelExit::went(systemPage));
    EXPECT_EQ(state.link(), WebViewLink(systemPage, 2));

    auto home = showing(homePage);
    // Home has no menu, and the state refuses by itself instead of relying on the item being
    // absent.
    EXPECT_FALSE(home.chooseSharing());
    EXPECT_EQ(home.sharing(), std::nullopt);
}

TEST(PageScreenState, AddToDockAndOpenInBrowserTakeThePageOfTheClick) {
    auto state = showing(ownerPage);
    state.setShownPage(thingPage);  // the page moved on after the menu was built
    state.chooseAddToDock();
    const HomeScreenPage thing{HomeScreenPage::Kind::thing, url("https://lamp.computer.example:8443/")};
    EXPECT_EQ(state.explaining(), thing);
    // For a Thing the browser gets the site's root, as the Dock does, without /rooms/2?x=1. An
    // owner page keeps its full path, as the last check shows.
    EXPECT_EQ(state.browserAddress(), thing.url);
    state.dismissExplaining();
    EXPECT_EQ(state.explaining(), std::nullopt);
    state.setShownPage(ownerPage);
    EXPECT_EQ(state.browserAddress(), ownerPage);
}

}  // namespace
