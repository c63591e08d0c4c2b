// The Home and Agent tabs' page against the fake computer: overlay by load
// state, retry, the shell's Back and Reload, the reports to the shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/page/HomeView.h"
#include "tests/gui/PageScreenTesting.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
using namespace velmora::pagetest;
using ::testing::ElementsAre;

namespace {

// What the view has told its shell, kept in order of arrival. The callbacks hold a reference to
// it, so a test declares it before the Shown that reports into it, and it is destroyed after the
// view.
struct Reports {
    std::vector<PageCommandState> commandStates;
    std::vector<bool> waiting;
    std::vector<Url> openedInHome;
};

// Builds the fields for either tab: the Home tab gets the owner's home document, the Agent tab a
// remote document at the policy's agent page. The callbacks write into `reports`, which must
// outlive them. Tests keep the returned value, change its requests and pass it to update() again,
// so the callbacks stay the same from one update to the next.
HomeView::Fields homeFields(const SignedInOwner& servers, Reports& reports, TabPage root = TabPage::home) {
    HomeView::Fields fields(root, root == TabPage::home ? servers.homeDocument() : HomeDocument::remote(servers.policy().agentPage()),
                            servers.policy(), servers.opener());
    fields.onCommandStateChange = [&reports](PageCommandState state) { reports.commandStates.push_back(state); };
    fields.onWaitingChange = [&reports](bool waiting) { reports.waiting.push_back(waiting); };
    // Keeps the address and leaves out the data store that comes with it.
    fields.onOpen = [&reports](const Url& url, const std::shared_ptr<WebViewDataStore>&) {
        reports.openedInHome.push_back(url);
    };
    return fields;
}

// Makes a new set of parts on each call, so a test can change its load limit without touching
// another test.
PageScreen::Parts parts() {
    PageScreen::Parts made;
    made.webViewOptions = SignedInOwner::webViewOptions();
    return made;
}

// Puts the view in a real, presented window. The parts are moved into the view as it is built, so
// web view options must be set and first answers queued on the fake computer before this is made.
struct Shown {
    Gtk::Window window;
    HomeView view;

    Shown(HomeView::Fields fields, PageScreen::Parts made = parts()) : view(std::move(fields), std::move(made)) {
        window.set_default_size(720, 520);
        window.set_child(view);
        window.present();
    }
    // The view is a member here, not a widget the window manages, so it is taken out of the window
    // before either is destroyed. Members then go in reverse order: the view first, the window
    // after it.
    ~Shown() { window.unset_child(); }
    PageScreen& screen() { return view.screen(); }
};

// Counts as hidden when the page both carries the CSS class and takes no clicks; the class alone
// is not enough.
bool pageHidden(PageScreen& screen) {
    auto& page = screen.webView();
    return page.has_css_class(PageScreen::hiddenPageClass) && !page.get_can_target();
}

// True once the screen's own state says loaded, the shown page has this path and WebKit has
// stopped loading. Host and query are not compared. A page already on show passes at once, so
// after a reload this needs a second condition to tell the new load from the old one.
bool showsPage(PageScreen& screen, const std::string& path) {
    const auto& shown = screen.state().shownPage();
    return screen.state().loadState() == HomeLoadState::loaded && shown && shown->path() == path &&
           !webkit_web_view_is_loading(screen.webView().webView());
}

// Starts the script and returns without waiting. There is no callback, so a script error goes
// unreported; callers wait for the effect instead. The length of -1 tells WebKit that the text
// ends at its null character.
void runScript(PageScreen& screen, const std::string& script) {
    webkit_web_view_evaluate_javascript(screen.webView().webView(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

TEST(HomeView, OverlayInEachLoadStateAndTryAgainOpensThePageAfresh) {
    ASSERT_TRUE(GtkTestApplication::get());
    SignedInOwner servers;
    // Queued before the view exists, because the view's first opening is what must meet it. It
    // serves one request, so the retry below gets the usual answer.
    servers.computer.enqueue(FakeComputer::webSessionEndpoint, FakeComputer::fault(FakeComputer::Fault::dropped));
    Reports reports;
    Shown shown(homeFields(servers, reports));
    PageScreen& screen = shown.screen();

    // Opening: the indicator over a page that takes no clicks; no progress bar.
    EXPECT_NE(findNamed(screen, "velmora-home-loading"), nullptr);
    EXPECT_TRUE(pageHidden(screen));
    EXPECT_FALSE(screen.progressBar().get_visible());
    EXPECT_FALSE(screen.topBar().get_visible());

    ASSERT_TRUE(settles(screen, HomeLoadState::failed));
    EXPECT_EQ(findNamed(screen, "velmora-home-loading"), nullptr);
    auto* failure = findNamed(screen, "velmora-home-failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(showing(failure));
    EXPECT_TRUE(pageHidden(screen));
    // The failure view offers Try Again but no way out to a browser; that button belongs to the
    // not-offered form in the next test.
    EXPECT_EQ(findNamed(screen, "velmora-home-open-in-safari"), nullptr);

    auto* retry = dynamic_cast<Gtk::Button*>(findNamed(screen, "velmora-home-retry"));
    ASSERT_NE(retry, nullptr);
    click(retry);
    // One click gives exactly one new load generation.
    EXPECT_EQ(screen.state().loadGeneration(), 1);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/"); }));
    EXPECT_EQ(screen.overlayWidget(), nullptr);
    EXPECT_FALSE(pageHidden(screen));
    EXPECT_FALSE(screen.topBar().get_visible()) << "the Home page has no bar";
    EXPECT_EQ(servers.computer.webSessions().size(), 1u) << "the dropped request was not accepted";

    // The first value is Back, the second Reload. Neither is offered at first; once the page is
    // shown Reload is, while Back is not because there is no earlier page. Just the two ends are
    // compared, so the number of reports between them is left open.
    EXPECT_EQ(reports.commandStates.front(), (PageCommandState{false, false}));
    EXPECT_EQ(reports.commandStates.back(), (PageCommandState{false, true}));
    // One report for the whole run: the failed opening and the second load do not repeat an
    // unchanged value.
    EXPECT_THAT(reports.waiting, ElementsAre(false));

    EXPECT_TRUE(savePicture(shown.window, "home-view.png"));
}

TEST(HomeView, NotOfferedShowsTheOpenInBrowserFormAndReloadOpensAfresh) {
    ASSERT_TRUE(GtkTestApplication::get());
    SignedInOwner servers;
    servers.computer.enqueue(FakeComputer::webSessionEndpoint, FakeComputer::fault(FakeComputer::Fault::notFound));
    Reports reports;
    auto fields = homeFields(servers, reports);
    Shown shown(fields);
    PageScreen& screen = shown.screen();

    ASSERT_TRUE(settles(screen, HomeLoadState::notOffered));
    EXPECT_TRUE(showing(findNamed(screen, "velmora-home-not-offered")));
    EXPECT_NE(findNamed(screen, "velmora-home-open-in-safari"), nullptr);
    // Reload is offered although no page is shown, since it is the way to try again from this
    // form.
    EXPECT_EQ(reports.commandStates.back(), (PageCommandState{false, true}));

    // Back does nothing here; Reload opens the page again from the start.
    fields.commands = PageRequests{1, 0};
    shown.view.update(fields);
    EXPECT_EQ(screen.state().backGeneration(), 0);
    // The numbers are running totals of Back and Reload. Going from {1, 0} to {1, 1} raises the
    // second alone, so this update asks for a Reload and does not repeat the Back.
    fields.commands = PageRequests{1, 1};
    shown.view.update(fields);
    EXPECT_EQ(screen.state().loadGeneration(), 1);
    // With no page on show there is nothing to reload, so the request became a new load: the load
    // generation rose to 1 and this one stayed at 0.
    EXPECT_EQ(screen.state().reloadGeneration(), 0);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/"); }));
    EXPECT_EQ(servers.computer.webSessions().size(), 1u);
}

TEST(HomeView, RequestsBackAndReloadOfTheShellWithTheProgressBar) {
    ASSERT_TRUE(GtkTestApplication::get());
    SignedInOwner servers;
    Reports reports;
    auto fields = homeFields(servers, reports);
    Shown shown(fields);
    PageScreen& screen = shown.screen();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/"); }));

    // Back on the Home page does nothing.
    fields.commands = PageRequests{1, 0};
    shown.view.update(fields);
    EXPECT_EQ(screen.state().backGeneration(), 0);

    // The number beside the address tells one request from the next, even when the address is the
    // same.
    fields.requestedPage = WebViewLink(servers.page("/pages/lamp"), 1);
    shown.view.update(fields);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/pages/lamp"); }));
    // Waited for separately, because showsPage() says nothing about the history.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return screen.state().canGoBack(); }));
    EXPECT_EQ(reports.commandStates.back(), (PageCommandState{true, true}));
    EXPECT_TRUE(screen.topBar().get_visible());

    // The shell asks for the Home page itself: the tab does not navigate.
    fields.requestedPage = WebViewLink(servers.page("/"), 2);
    shown.view.update(fields);
    // Still request 1: number 2, for the Home page, was not taken up.
    EXPECT_EQ(shown.view.homeRequest(), WebViewLink(servers.page("/pages/lamp"), 1));

    // Reload while the page's answer is held: the bar shows at least 5%.
    std::promise<void> release;
    // A shared future can be copied, and so can the lambda that captures it.
    std::shared_future<void> released = release.get_future().share();
    servers.computer.enqueue(FakeComputer::pageEndpoint, [released](const RecordedRequest&) {
        // The wait has an end, so a test that stops early cannot hold the answer for longer than
        // ten seconds.
        released.wait_for(std::chrono::seconds(10));
        return FakeAnswer::text(200, "<!doctype html><title>lamp</title><h1 id=\"title\">lamp</h1>",
                                "text/html; charset=utf-8");
    });
    // The lamp page was already fetched above, so the reload is measured against this count rather
    // than against zero.
    const auto pagesBefore = servers.computer.requests(FakeComputer::pageEndpoint).size();
    fields.commands = PageRequests{1, 1};
    shown.view.update(fields);
    EXPECT_EQ(screen.state().reloadGeneration(), 1);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return screen.progressBar().get_visible(); }));
    EXPECT_GE(screen.progressBar().get_fraction(), 0.05);
    EXPECT_EQ(screen.progressBar().get_name(), "velmora-page-progress");
    EXPECT_EQ(screen.overlayWidget(), nullptr) << "a shown page reloads under the bar, not the indicator";
    // Let go after the bar has been checked; until then the held answer keeps the reload in
    // progress.
    release.set_value();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !screen.progressBar().get_visible() && showsPage(screen, "/pages/lamp"); }));
    EXPECT_EQ(servers.computer.requests(FakeComputer::pageEndpoint).size(), pagesBefore + 1);

    // Back from the page: Home again, where Back is no longer offered.
    fields.commands = PageRequests{2, 1};
    shown.view.update(fields);
    // The shell's total is 2 but the screen counts 1. The first Back came on the Home page and was
    // dropped, not saved for later.
    EXPECT_EQ(screen.state().backGeneration(), 1);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/"); }));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return reports.commandStates.back() == PageCommandState{false, true}; }));
    EXPECT_FALSE(screen.topBar().get_visible());

    // The same page asked for twice opens twice, as new generations.
    fields.requestedPage = WebViewLink(servers.page("/pages/lamp"), 3);
    shown.view.update(fields);
    fields.requestedPage = WebViewLink(servers.page("/pages/lamp"), 4);
    shown.view.update(fields);
    // The expected number is 3 although the shell's last request was 4. Request 2 was the one for
    // which the tab did not navigate.
    EXPECT_EQ(screen.state().link(), WebViewLink(servers.page("/pages/lamp"), 3));
}

TEST(HomeView, APageThatHasArrivedIsShownWithReloadWhileItsImageIsHeldPastTheLoadLimit) {
    ASSERT_TRUE(GtkTestApplication::get());
    SignedInOwner servers;
    // Home comes at once; its one image is held until the test lets it go.
    servers.computer.enqueue(FakeComputer::homeEndpoint,
                             FakeAnswer::text(200,
                                              "<!doctype html><title>Home</title><h1 id=\"computer\">Home</h1>"
                                              "<img id=\"picture\" src=\"/images/dot.gif\" alt=\"A dot\">",
                                              "text/html; charset=utf-8"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The handler blocks while the test runs the main loop, so the count is read and written on
    // different threads and must be atomic. Sharing it keeps it alive for a handler that finishes
    // late.
    auto imagesAsked = std::make_shared<std::atomic<int>>(0);
    servers.computer.enqueue(FakeComputer::imageEndpoint, [released, imagesAsked](const RecordedRequest&) {
        ++*imagesAsked;
        // Longer than the 17 seconds the test waits for the page (the 2 second limit plus 15), so
        // the image cannot arrive by itself and make the page finish normally.
        released.wait_for(std::chrono::seconds(60));
        return FakeComputerPages::imageAnswer();
    });
    constexpr std::chrono::milliseconds limit{2000};
    auto made = parts();
    made.webViewOptions.loadLimit = limit;
    Reports reports;
    auto fields = homeFields(servers, reports);
    Shown shown(fields, std::move(made));
    PageScreen& screen = shown.screen();

    // Past the limit with nothing more arriving, the page is shown as it is:
    // no indicator over it, no progress bar, Reload offered.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/"); }, limit + std::chrono::seconds(15)));
    // One request shows that the page really did ask for its image, and that it was not loaded a
    // second time to get past the limit.
    EXPECT_EQ(*imagesAsked, 1) << "the image is still held";
    EXPECT_EQ(screen.overlayWidget(), nullptr);
    EXPECT_EQ(findNamed(screen, "velmora-home-loading"), nullptr);
    EXPECT_EQ(findNamed(screen, "velmora-home-failure"), nullptr);
    EXPECT_FALSE(pageHidden(screen));
    EXPECT_FALSE(screen.progressBar().get_visible());
    EXPECT_EQ(reports.commandStates.back(), (PageCommandState{false, true}));
    EXPECT_TRUE(savePicture(shown.window, "home-view-image-held.png"));

    // Reload asks for the page again.
    release.set_value();
    fields.commands = PageRequests{0, 1};
    shown.view.update(fields);
    // The page on show already satisfies showsPage(), so the second Home request is what proves
    // that the reload happened.
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return servers.computer.requests(FakeComputer::homeEndpoint).size() == 2 && showsPage(screen, "/");
    }));
}

TEST(HomeView, AHomePageWhoseDocumentStallsPastTheLoadLimitShowsThePageUnavailableViewWithTryAgain) {
    ASSERT_TRUE(GtkTestApplication::get());
    SignedInOwner servers;
    // Home's head and first paragraph come at once (the page commits), the
    // rest only long after the limit.
    const std::string first = "<!doctype html><title>Home</title><h1 id=\"computer\">Home</h1><p>" +
                              std::string(2000, '.') + "</p>";
    // The first part goes out at once and the rest 10 seconds later, well past the 2 second limit.
    // One queued answer covers one request, so Try Again gets the ordinary page.
    servers.computer.enqueue(FakeComputer::homeEndpoint,
                             FakeAnswer::text(200, first + "<p>rest</p>", "text/html; charset=utf-8")
                                 .heldAfter(first.size(), std::chrono::seconds(10)));
    constexpr std::chrono::milliseconds limit{2000};
    auto made = parts();
    made.webViewOptions.loadLimit = limit;
    Reports reports;
    auto fields = homeFields(servers, reports);
    Shown shown(fields, std::move(made));
    PageScreen& screen = shown.screen();

    // The half page is not shown as loaded: the page-unavailable view is,
    // with Try Again.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return screen.state().loadState() == HomeLoadState::failed; },
                                       limit + std::chrono::seconds(20)));
    auto* failure = findNamed(screen, "velmora-home-failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(showing(failure));
    EXPECT_TRUE(pageHidden(screen));
    // The failed state and the end of WebKit's loading are waited for one after the other, so the
    // picture and the retry start from a stopped page.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !webkit_web_view_is_loading(screen.webView().webView()); }));
    EXPECT_TRUE(savePicture(shown.window, "home-view-document-stalled.png"));

    auto* retry = dynamic_cast<Gtk::Button*>(findNamed(screen, "velmora-home-retry"));
    ASSERT_NE(retry, nullptr);
    click(retry);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/"); }));
    // The stalled request and the retry; nothing asked for the page again in between.
    EXPECT_EQ(servers.computer.requests(FakeComputer::homeEndpoint).size(), 2u);
}

TEST(HomeView, AgentTabHandsOtherPagesToHomeAndReportsWaiting) {
    ASSERT_TRUE(GtkTestApplication::get());
    SignedInOwner servers;
    // Set as the default rather than queued, so the answer is not used up by the first request.
    servers.computer.setDefault(FakeComputer::agentEndpoint, [](const RecordedRequest&) {
        return FakeAnswer::text(200, "<!doctype html><title>Agent</title><p>agent</p>", "text/html; charset=utf-8");
    });
    Reports reports;
    auto fields = homeFields(servers, reports, TabPage::agent);
    Shown shown(fields);
    PageScreen& screen = shown.screen();
    EXPECT_NE(findNamed(screen, "velmora-agent-loading"), nullptr);
    EXPECT_EQ(screen.state().scope(), PageScope::agent);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(screen, "/__velmora_home/agent"); }));

    runScript(screen, "document.title = 'Needs you: 2 clients'");
    // Each title is waited for before the next is set, so that two quick changes cannot be seen as
    // one.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return reports.waiting.size() == 2; }));
    runScript(screen, "document.title = 'needs you'");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return reports.waiting.size() == 3; }));
    // The first false comes before any title change. "Needs you: 2 clients" counts as waiting;
    // "needs you", in lower case and without the rest, does not.
    EXPECT_THAT(reports.waiting, ElementsAre(false, true, false));

    // Re-selection and Back do nothing on the Agent tab; no bar either.
    fields.homeAgain = 5;
    fields.commands = PageRequests{1, 0};
    shown.view.update(fields);
    EXPECT_EQ(screen.state().backGeneration(), 0);
    EXPECT_FALSE(screen.topBar().get_visible());

    runScript(screen, "location.href = '/pages/lamp'");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !reports.openedInHome.empty(); }));
    // The script gave a bare path; what reaches the shell is the full address on the owner's
    // computer.
    EXPECT_EQ(reports.openedInHome.front(), servers.page("/pages/lamp"));
    // The tab itself stayed on its own page while the link was handed over.
    EXPECT_EQ(screen.state().shownPage()->path(), "/__velmora_home/agent");
}

}  // namespace
