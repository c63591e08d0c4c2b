/*
 * Drives an OwnerWebViewCoordinator by hand and checks the engine calls it makes and the states it
 * reports. A test builds fields, passes them to make, and then plays the engine's part by calling
 * started, committed, failed and finished, or the view's part by calling update with changed
 * fields. Session answers come through workers, so those steps need the main loop to run, while
 * the clock and both timers move only when a test moves them. Callbacks append to vectors on the
 * fixture, which are compared as whole sequences. Tests that loop over cases take the coordinator
 * down between them and put in a new session.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"
#include "tests/app/WebViewTestDoubles.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

Url url(std::string_view text) { return Url::parse(text).value(); }

// Ends in a slash, unlike the control origin; openThroughRedeem counts on that when it appends a
// path.
constexpr const char* owner = "https://computer.example:8443/";
constexpr const char* control = "https://control.example";

WebNavigationPolicy policy() {
    return WebNavigationPolicy(WebOrigin::parse(owner).value(), WebOrigin::parse(control).value());
}

using Report = NavigationTracker::Report;

// The defaults describe the newest load before its commit. The flags are set by hand because no
// NavigationTracker is at work here, so a test has to keep them in line with the events it plays.
Report load(WebNavigationId id, bool latest = true, bool committed = false, bool failed = false) {
    Report report;
    report.id = id;
    report.isLatest = latest;
    report.committed = committed;
    report.failed = failed;
    return report;
}

// The default type is for a navigation that is neither a followed link nor a form, such as a
// redirect. The policy treats these differently: a link to another site opens the browser, the
// same kind of address under the default type does not.
WebNavigationAction mainFrameAction(std::string_view address, WebNavigationType type = WebNavigationType::other) {
    WebNavigationAction action;
    action.url = url(address);
    action.type = type;
    action.targetIsMainFrame = true;
    action.method = "GET";
    return action;
}

// One coordinator on a fake engine, with its clock and everything it reports.
class OwnerWebViewCoordinatorTest : public testing::Test {
protected:
    // The order matters. The coordinator goes first, so that the answers below find no view to act
    // on. The openings asked for are then answered with a failure, to let waiting workers end, and
    // the last callbacks run while the fixture's members still exist. Looping tests call this
    // between cases and the framework calls it once more at the end, so it has to work with no
    // coordinator left.
    void TearDown() override {
        coordinator.reset();
        for (const auto& destination : session->asked()) {
            session->answer(destination, std::unexpected(WebSessionFailure::unreachable));
        }
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    // Binds the session held at the time of the call, so after the session is replaced new fields
    // have to be made. Tests that need a scope, a link or a further handler set it on the result
    // before or after make.
    OwnerWebViewFields fields(HomeDocument document) {
        OwnerWebViewFields made(std::move(document), policy(), WebSessionOpener(session));
        made.onStateChange = [this](HomeLoadState state) { states.push_back(state); };
        made.onSessionEnd = [this](WebSessionEnd end) { ends.push_back(end); };
        return made;
    }

    // Gives the coordinator a replacement for each thing around it. The clock reads the member now
    // at each call, so a test moves time by assigning to it. Attaching comes last and starts the
    // document: a page's load is in engine->calls as soon as this returns.
    void make(const OwnerWebViewFields& made) {
        OwnerWebViewCoordinator::Surroundings around;
        around.now = [this] { return now; };
        // The coordinator owns the timer object, but its shared state stays with the fixture, so a
        // test can look at the pending wake-up and fire it itself.
        around.turnTimer = std::make_unique<FakeTimer>(timer);
        around.loadTimer = std::make_unique<FakeTimer>(loadTimer);
        around.openInBrowser = [this](const Url& address) { opened.push_back(address.text()); };
        around.startAgentCheck = [this](const Url& page, std::function<void(bool)> found) {
            probes.push_back(page.text());
            // Kept and not called here, so that the test decides when the check ends and with what
            // answer.
            probeAnswer = std::move(found);
            return std::make_shared<int>(0);
        };
        coordinator = std::make_unique<OwnerWebViewCoordinator>(made, std::move(around));
        coordinator->attach(engine, made);
    }

    // Opens a remote document and lets its ticket arrive: the redeem load runs.
    WebNavigationId openThroughRedeem(const std::string& destination = "/") {
        auto made = fields(HomeDocument::remote(url(std::string(owner).append(destination.substr(1)))));
        // Taken before make, because the engine may already have loads from an earlier case; the
        // redeem load is then the one after this count.
        const std::size_t loads = engine->loads.size();
        make(made);
        // Waits for exactly one opening. A session that was already asked in an earlier case would
        // go past one and the wait would fail, which is why loops replace the session first.
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return session->asked().size() == 1; }));
        session->answer(destination, ticket());
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return engine->loads.size() == loads + 1; }));
        return engine->lastNavigation();
    }

    // The gate belongs to the store, which lives as long as the fixture, so it can still be read
    // after the view is dismantled.
    bool gateFree() const { return !store->gate->holder().has_value(); }

    // The load limit's wake-up, if one is pending.
    bool fireLoadLimit() {
        if (!loadTimer->fire) return false;
        // Taken out and cleared before it is called, since the callback may schedule a new
        // wake-up; clearing afterwards would wipe that one out.
        auto fire = std::move(loadTimer->fire);
        loadTimer->fire = nullptr;
        fire();
        return true;
    }

    // Remembers the destinations asked for, so looping tests replace it to count from zero again.
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<FakeDataStore> store = std::make_shared<FakeDataStore>();
    // Declared after the store because it is built on it, and members are initialised in this
    // order.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>(store);
    std::shared_ptr<FakeTimer::Shared> timer = std::make_shared<FakeTimer::Shared>();
    std::shared_ptr<FakeTimer::Shared> loadTimer = std::make_shared<FakeTimer::Shared>();
    // An arbitrary start. Tests write later moments as this number plus an offset in seconds.
    Date now{1'000'000};
    std::unique_ptr<OwnerWebViewCoordinator> coordinator;
    // Holds each reported state in order, repeats included. Tests clear it to look at one stretch
    // alone.
    std::vector<HomeLoadState> states;
    std::vector<WebSessionEnd> ends;
    std::vector<std::string> opened;
    std::vector<std::string> probes;
    std::function<void(bool)> probeAnswer;
};

// What has been loaded is remembered as the document together with its load generation. An update
// with both unchanged does nothing, and a change in either one loads again and reports loading
// again.
TEST_F(OwnerWebViewCoordinatorTest, aDocumentLoadsOncePerGenerationAndAgainOnlyWhenAskedAnew) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/pages/a#top")));
    make(made);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"load https://computer.example:8443/pages/a#top"});
    EXPECT_EQ(coordinator->decisions().linkFragment, std::optional<std::string>("top"));

    // The failure comes before the unchanged update on purpose: a view that is merely updated must
    // not retry by itself, or a page that keeps failing would load without end.
    coordinator->failed(load(engine->lastNavigation()), WebLoadError::other);
    coordinator->update(made);  // same document, same generation: not again, even after a failure
    EXPECT_EQ(engine->loads.size(), 1u);

    made.loadGeneration = 1;
    coordinator->update(made);
    EXPECT_EQ(engine->loads.size(), 2u);

    made.document = HomeDocument::page(url("https://computer.example:8443/pages/b"));
    coordinator->update(made);  // another document under the same generation
    EXPECT_EQ(engine->loads.size(), 3u);
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::failed, HomeLoadState::loading,
                                   HomeLoadState::loading}));
}

TEST_F(OwnerWebViewCoordinatorTest, aRemoteDocumentOpensTheSessionOnceAndTheRedeemLoadEndsTheTurn) {
    const WebNavigationId redeem = openThroughRedeem("/pages/a");
    EXPECT_EQ(session->asked(), std::vector<std::string>{"/pages/a"});
    // The turn is still held here although the ticket has arrived, since it lasts until the redeem
    // load itself gets somewhere.
    EXPECT_FALSE(gateFree());

    // A redirect gives the turn back but the load stays the redeem load.
    coordinator->redirected(load(redeem));
    EXPECT_TRUE(gateFree());
    EXPECT_TRUE(coordinator->staysInScope(url("https://computer.example:8443/elsewhere"), "GET"));

    engine->address = url("https://computer.example:8443/pages/a");
    coordinator->committed(load(redeem, true, true));
    coordinator->finished(load(redeem, true, true));
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(session->asked().size(), 1u);  // the update after making opens nothing
}

// Each case ends a redeem load in another way, and the gate has to be free after all of them. One
// that kept its turn would leave the gate held for the next opening on the same store. The states
// show which ends count as failures: a commit and a dismantled view do not.
TEST_F(OwnerWebViewCoordinatorTest, theExchangeTurnIsGivenBackOnEveryEndOfTheRedeemLoad) {
    struct Case {
        const char* name;
        std::function<void(OwnerWebViewCoordinator&, WebNavigationId)> end;
        std::vector<HomeLoadState> states;
    };
    const std::vector<Case> cases = {
        {"commit", [](auto& c, auto id) { c.committed(load(id, true, true)); }, {HomeLoadState::loading}},
        {"failure", [](auto& c, auto id) { c.failed(load(id), WebLoadError::other); },
         {HomeLoadState::loading, HomeLoadState::failed}},
        {"exchange page shown",
         [](auto& c, auto) {
             // The exchange address is a step on the way and not a page to show. If its answer
             // would be displayed, the response is cancelled and the load reported failed.
             WebNavigationResponse response;
             response.url = url("https://computer.example:8443/_system/device/web-session?e=1");
             EXPECT_EQ(c.decideResponse(response), WebPolicyAnswer::cancel);
         },
         {HomeLoadState::loading, HomeLoadState::failed}},
        {"view dismantled", [](auto& c, auto) { c.dismantle(); }, {HomeLoadState::loading}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        const WebNavigationId redeem = openThroughRedeem();
        // Makes sure that the turn was taken, as a gate that was free all along would pass the
        // check after the end.
        ASSERT_FALSE(gateFree());
        c.end(*coordinator, redeem);
        EXPECT_TRUE(gateFree());
        EXPECT_EQ(states, c.states);
        TearDown();
        session = std::make_shared<ScriptedSession>();
    }
}

// What a reload does depends on the load that committed last. When it was the text's own load, the
// text is loaded again; before any commit, or once another page has committed, the engine's own
// reload is used.
TEST_F(OwnerWebViewCoordinatorTest, aTextPageReloadsAsTextAndItsAddressOtherwise) {
    auto made = fields(HomeDocument::bundled("<p>hi</p>", url("https://computer.example:8443/offline")));
    make(made);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"loadText https://computer.example:8443/offline"});

    made.reloadGeneration = 1;
    coordinator->update(made);  // nothing committed yet: a plain reload
    EXPECT_EQ(engine->calls.back(), "reload");

    // Has to be the id the fake engine gave to the text load, as the loadText expected next
    // depends on it. The 500 further down is an id of some other load.
    coordinator->committed(load(101, true, true));
    made.reloadGeneration = 2;
    coordinator->update(made);
    EXPECT_EQ(engine->calls.back(), "loadText https://computer.example:8443/offline");

    // After another page committed, the view's own reload.
    coordinator->committed(load(500, true, true));
    made.reloadGeneration = 3;
    coordinator->update(made);
    EXPECT_EQ(engine->calls.back(), "reload");
}

// A redirect to the control origin's sign-in is cancelled and marks the history entry shown at
// that moment. Stepping back to a marked entry would lead to the sign-in again, so back and home
// look past it to the nearest entry that will do.
TEST_F(OwnerWebViewCoordinatorTest, backAndHomeSkipTheEntriesThatLedToAReopening) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    make(made);
    const WebBackItem home(1, url("https://computer.example:8443/"));
    const WebBackItem homeWithQuery(2, url("https://computer.example:8443/?tab=2"));
    const WebBackItem files(3, url("https://computer.example:8443/files"));

    // A page redirected to the sign-in of the control origin marks the entry shown.
    engine->item = files;
    engine->address = files.url;
    EXPECT_EQ(coordinator->decideAction(mainFrameAction("https://control.example/computer-login?return_to=%2Ffiles")),
              WebPolicyAnswer::cancel);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return session->asked().size() == 1; }));

    // Listed from the nearest entry to the farthest. Back passes over the marked files entry and
    // takes the next one, which is Home with a query.
    engine->back = {files, homeWithQuery, home};
    made.backGeneration = 1;
    coordinator->update(made);
    EXPECT_EQ(engine->calls.back(), "goTo https://computer.example:8443/?tab=2");

    // Home with a query does not count as plain Home, so the home request still moves, and it
    // passes over entry 2 to reach entry 1.
    engine->address = homeWithQuery.url;
    made.homeGeneration = 1;
    coordinator->update(made);
    EXPECT_EQ(engine->calls.back(), "goTo https://computer.example:8443/");

    // Only sign-in entries behind: a plain step back; no plain Home behind: the root.
    engine->back = {files};
    made.backGeneration = 2;
    made.homeGeneration = 2;
    coordinator->update(made);
    // Both generations changed in one update, so two calls are expected, the step back before the
    // load of the root.
    const std::vector<std::string> last(engine->calls.end() - 2, engine->calls.end());
    EXPECT_EQ(last, (std::vector<std::string>{"goBack", "load https://computer.example:8443/"}));

    // Already on plain Home: nothing.
    engine->address = home.url;
    const auto before = engine->calls.size();
    made.homeGeneration = 3;
    coordinator->update(made);
    EXPECT_EQ(engine->calls.size(), before);
}

// The generation decides whether a link is new, not its address: another address under generation
// 1 is ignored. Within the home scope "/#news" is still Home and loads here, while "/files" is
// given to onLeave along with the data store and causes no engine load.
TEST_F(OwnerWebViewCoordinatorTest, linksActOncePerGenerationAndLeaveTheScopeThroughTheLeaveHandler) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    made.scope = PageScope::home;
    std::vector<std::string> left;
    made.onLeave = [&](const Url& address, const std::shared_ptr<WebViewDataStore>& given) {
        left.push_back(address.text());
        EXPECT_EQ(given, store);
    };
    make(made);

    made.link = WebViewLink(url("https://computer.example:8443/#news"), 1);
    coordinator->update(made);
    EXPECT_EQ(engine->calls.back(), "load https://computer.example:8443/#news");
    made.link = WebViewLink(url("https://computer.example:8443/other"), 1);  // old generation
    coordinator->update(made);
    // Two loads are the document's own and the first link's.
    EXPECT_EQ(engine->loads.size(), 2u);

    made.link = WebViewLink(url("https://computer.example:8443/files"), 2);
    coordinator->update(made);
    EXPECT_EQ(left, std::vector<std::string>{"https://computer.example:8443/files"});
    EXPECT_EQ(engine->loads.size(), 2u);
}

// Of these cases, one leaves the scope: a GET for another page on the computer's origin. A form
// sent by post, Home itself, the session exchange address, another site and a data address all
// stay, since other rules decide about them.
TEST_F(OwnerWebViewCoordinatorTest, theScopeTestLetsThroughWhatIsNotItsBusiness) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    made.scope = PageScope::home;
    make(made);
    struct Case {
        const char* address;
        std::optional<std::string_view> method;
        bool stays;
    };
    for (const Case& c : {Case{"https://computer.example:8443/files", "GET", false},
                          Case{"https://computer.example:8443/files", "post", true},
                          Case{"https://computer.example:8443/", "GET", true},
                          Case{"https://computer.example:8443/_system/device/web-session", "GET", true},
                          Case{"https://elsewhere.example/files", "GET", true}, Case{"data:text/plain,x", "GET", true}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(coordinator->staysInScope(url(c.address), c.method), c.stays);
    }
}

// Openings at 0 and 10 seconds use up the two allowed, so the one at 20 is refused, the engine
// stopped and the load reported failed. At 31 the first is more than thirty seconds old and no
// longer counts, which allows another. The totals asked are therefore 1, 2, 2, 3.
TEST_F(OwnerWebViewCoordinatorTest, theSessionReopensAtMostTwiceInThirtySeconds) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    make(made);
    const auto login = mainFrameAction("https://control.example/computer-login?return_to=%2Ffiles");
    const std::vector<double> times = {0, 10, 20, 31};
    std::vector<std::size_t> asked;
    for (double offset : times) {
        now = Date{1'000'000 + offset};
        states.clear();
        EXPECT_EQ(coordinator->decideAction(login), WebPolicyAnswer::cancel);
        // The result is left unchecked because the wait is meant to run out at times. In the third
        // round nothing new is asked, and in the fourth the total reaches 3 but does not exceed
        // the three rounds recorded, so both take the full 300 milliseconds. The exact totals are
        // compared after the loop.
        MainLoopPump::runUntil([&] { return session->asked().size() > asked.size(); },
                               std::chrono::milliseconds(300));
        asked.push_back(session->asked().size());
        if (offset == 20) {
            EXPECT_EQ(states, std::vector{HomeLoadState::failed});
            EXPECT_EQ(engine->calls.back(), "stop");
        }
        // Let each ticket arrive, so that the next reopening may ask again;
        // its answer comes back through a worker, which may take a while.
        session->answer("/files", std::unexpected(WebSessionFailure::unreachable));
        // The worker must be gone before the next round; a reopening still under way would keep
        // the next one from asking.
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }
    EXPECT_EQ(asked, (std::vector<std::size_t>{1, 2, 2, 3}));
}

// One address can have different outcomes depending on how it is reached. Another site opens in
// the browser when a person follows a link, is cancelled with nothing opened when the page goes
// there by itself, and is allowed inside a frame.
TEST_F(OwnerWebViewCoordinatorTest, personsLinkToAnotherSiteOpensTheBrowserAndLogoutSignsOut) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    make(made);
    engine->address = url("https://computer.example:8443/");
    coordinator->committed(load(engine->lastNavigation(), true, true));

    EXPECT_EQ(coordinator->decideAction(mainFrameAction("https://news.example/a", WebNavigationType::linkActivated)),
              WebPolicyAnswer::cancel);
    EXPECT_EQ(coordinator->decideAction(mainFrameAction("https://news.example/b")), WebPolicyAnswer::cancel);
    EXPECT_EQ(opened, std::vector<std::string>{"https://news.example/a"});

    WebNavigationAction frame = mainFrameAction("https://news.example/embed");
    frame.targetIsMainFrame = false;
    EXPECT_EQ(coordinator->decideAction(frame), WebPolicyAnswer::allow);

    // A form sent to a new window goes in this view as it was sent.
    WebNavigationAction newWindow = mainFrameAction("https://computer.example:8443/pages/x",
                                                    WebNavigationType::formSubmitted);
    // No value here means that the target is no frame of this view, as with a link or form that
    // asks for a new window.
    newWindow.targetIsMainFrame.reset();
    newWindow.method = "POST";
    // The request object goes to the engine whole, so the method and the form's text survive.
    // Loading the address alone would turn the form into a plain GET.
    newWindow.request = std::make_shared<FakeActionRequest>("POST /pages/x text=lamp");
    EXPECT_EQ(coordinator->decideAction(newWindow), WebPolicyAnswer::cancel);
    EXPECT_EQ(engine->calls.back(), "loadActionRequest POST /pages/x text=lamp");

    EXPECT_EQ(coordinator->decideAction(mainFrameAction("https://control.example/logout", WebNavigationType::linkActivated)),
              WebPolicyAnswer::cancel);
    // A logout on the control origin is reported as the owner's own sign-out, and the navigation
    // is both cancelled and stopped.
    EXPECT_EQ(ends, std::vector{WebSessionEnd::ownerSignedOut});
    EXPECT_EQ(engine->calls.back(), "stop");
}

// All cases end alike, with an interruption and then a finish without a commit; they differ in
// what came before. With no page and no reopening, that end is a failure. After a page has been
// shown, it changes nothing. During a reopening it is the cancelled redirect's own end, so the
// state stays loading until the ticket's answer. If that answer came first, it stands: notOffered
// is not overwritten by failed.
TEST_F(OwnerWebViewCoordinatorTest, aFirstLoadThatEndsWithoutAPageFailsButNotDuringAReopening) {
    struct Case {
        const char* name;
        bool committedBefore;
        bool reopening;
        // The reopening's ticket answered before the replaced load's end.
        std::optional<WebSessionFailure> answeredFirst;
        std::vector<HomeLoadState> states;
    };
    using enum HomeLoadState;
    for (const Case& c : {Case{"first load", false, false, std::nullopt, {loading, failed}},
                          Case{"after a page", true, false, std::nullopt, {loading, loaded}},
                          Case{"reopening", false, true, std::nullopt, {loading, loading}},
                          Case{"reopening not offered first", false, true, WebSessionFailure::unsupported,
                               {loading, loading, notOffered}},
                          Case{"reopening failed first", false, true, WebSessionFailure::unreachable,
                               {loading, loading, failed}}}) {
        SCOPED_TRACE(c.name);
        states.clear();
        // Gives each case an engine with no earlier loads or calls of its own.
        engine = std::make_shared<FakeEngine>(store);
        auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
        make(made);
        const WebNavigationId first = engine->lastNavigation();
        if (c.committedBefore) {
            coordinator->committed(load(first, true, true));
            coordinator->finished(load(first, true, true));
        }
        if (c.reopening) {
            coordinator->decideAction(mainFrameAction("https://control.example/computer-login"));
        }
        if (c.answeredFirst) {
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return session->asked().size() == 1; }));
            session->answer(session->asked().front(), std::unexpected(*c.answeredFirst));
            // The third state is the proof that the ticket's answer has reached the coordinator.
            // Only then may the old load's end be played, as that order is what these cases are
            // about.
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return states.size() == 3; }));
        }
        // The redirect was cancelled: the engine reports the interruption, then a finish.
        coordinator->failed(load(first), WebLoadError::interruptedByPolicyChange);
        coordinator->finished(load(first, true, false, true));
        EXPECT_EQ(states, c.states);
        TearDown();
        session = std::make_shared<ScriptedSession>();
    }
}

// Two things keep an end from being reported: the load is no longer the latest, or its error is a
// cancellation. The second applies to the latest load as well, since a cancelled load is normally
// followed by another one.
TEST_F(OwnerWebViewCoordinatorTest, onlyTheLatestLoadsEndChangesTheState) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    make(made);
    coordinator->committed(load(101, true, true));
    coordinator->finished(load(101, false, true));  // replaced meanwhile
    coordinator->failed(load(101, false), WebLoadError::other);
    EXPECT_EQ(states, std::vector{HomeLoadState::loading});
    coordinator->failed(load(102), WebLoadError::cancelled);  // a person followed another link
    EXPECT_EQ(states, std::vector{HomeLoadState::loading});
}

// The limit works alike for a page's first load, the redeem load and a navigation of the page's
// own. When it runs out, the engine is stopped and one failure reported. The stop makes the engine
// report the load's end as well, and those reports must not add a second state.
TEST_F(OwnerWebViewCoordinatorTest, aLoadThatOutlastsItsLimitIsStoppedAndReportedFailedOnce) {
    struct Case {
        const char* name;
        // Starts the load that will hang and returns its id.
        std::function<WebNavigationId()> start;
    };
    const Case cases[] = {
        {"a page's first load",
         [this] {
             make(fields(HomeDocument::page(url("https://computer.example:8443/pages/a"))));
             return engine->lastNavigation();
         }},
        {"the redeem load",
         [this] {
             const WebNavigationId redeem = openThroughRedeem("/pages/a");
             EXPECT_FALSE(gateFree());
             return redeem;
         }},
        {"a link followed on a page shown",
         [this] {
             make(fields(HomeDocument::page(url("https://computer.example:8443/"))));
             const WebNavigationId first = engine->lastNavigation();
             coordinator->started(load(first));
             coordinator->committed(load(first, true, true));
             coordinator->finished(load(first, true, true));
             // The finish has lifted the first load's limit, so the wake-up found later belongs to
             // the hanging load.
             EXPECT_FALSE(loadTimer->fire);
             // Not an id from an engine load call, because the coordinator did not ask for this
             // navigation and first hears of it when it starts.
             return first + 50;  // the page's own navigation
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        engine = std::make_shared<FakeEngine>(store);
        const WebNavigationId hanging = c.start();
        coordinator->started(load(hanging));
        EXPECT_EQ(loadTimer->delay, std::chrono::milliseconds(WebLoadRequest::defaultTimeout));
        // The cases have reported different states by now, so only what comes after this count is
        // compared.
        const std::size_t reported = states.size();

        ASSERT_TRUE(fireLoadLimit());
        EXPECT_EQ(engine->calls.back(), "stop");
        EXPECT_EQ(std::vector(states.begin() + static_cast<std::ptrdiff_t>(reported), states.end()),
                  std::vector{HomeLoadState::failed});
        // Matters for the redeem load, which held the turn until now: a stopped load has to give
        // it back like any other end.
        EXPECT_TRUE(gateFree());
        // The stop's own reports change nothing; Try Again loads anew.
        coordinator->failed(load(hanging), WebLoadError::cancelled);
        coordinator->finished(load(hanging, true, false, true));
        EXPECT_EQ(states.back(), HomeLoadState::failed);
        EXPECT_EQ(states.size(), reported + 1);
        TearDown();
        session = std::make_shared<ScriptedSession>();
    }
}

// The view has one limit, and it belongs to the load started last. When 202 starts after 201, the
// wake-up is 202's, and the late end of 201 must leave it alone, or 202 could hang with nothing to
// stop it.
TEST_F(OwnerWebViewCoordinatorTest, onlyTheLoadStartedLastIsUnderTheLimitUntilItEnds) {
    make(fields(HomeDocument::page(url("https://computer.example:8443/"))));
    const WebNavigationId first = engine->lastNavigation();
    coordinator->started(load(first));
    coordinator->committed(load(first, true, true));
    coordinator->finished(load(first, true, true));
    EXPECT_FALSE(loadTimer->fire);  // ended in time

    // A newer load replaces the older one under the limit: the older one's
    // late failure does not lift the newer one's limit.
    coordinator->started(load(201));
    coordinator->started(load(202));
    coordinator->failed(load(201, false), WebLoadError::cancelled);
    // Still pending after the older load's failure; the newer load's own failure below lifts it.
    ASSERT_TRUE(loadTimer->fire);
    coordinator->failed(load(202), WebLoadError::other);
    EXPECT_FALSE(loadTimer->fire);
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded, HomeLoadState::failed}));

    // A view going away takes its limit with it.
    coordinator->started(load(203));
    coordinator->dismantle();
    EXPECT_FALSE(loadTimer->fire);
}

TEST_F(OwnerWebViewCoordinatorTest, aCommittedPageWhoseResourcesStallForTheLimitIsShownNeverFailed) {
    // Marks the load as committed even when it is used before the commit. The limit must not go by
    // that flag alone, as the first use below shows: the wait starts anew only after committed has
    // been called.
    const auto arrived = [this](WebNavigationId id, PageArrival arrival) {
        coordinator->pageDataArrived(load(id, true, true), arrival);
    };
    // A first load through the redeem address: its exchange turn keeps a
    // bound of its own, and a redirect is not yet the page.
    const WebNavigationId redeem = openThroughRedeem("/pages/a");
    coordinator->started(load(redeem));
    EXPECT_TRUE(timer->fire) << "the exchange turn's own bound";
    coordinator->redirected(load(redeem));
    EXPECT_TRUE(gateFree());
    // Before the commit the limit counts from the start, whatever arrives;
    // the estimate never moves it.
    const int fromStart = loadTimer->scheduled;
    arrived(redeem, {.documentBytes = 900});
    coordinator->chromeChanged(WebPageChrome::make(std::nullopt, std::nullopt, 0.3, true));
    EXPECT_EQ(loadTimer->scheduled, fromStart);
    ASSERT_TRUE(loadTimer->fire);

    // From the commit, each arrival starts the wait anew; a report that
    // brings nothing new of the document while it is still coming does not.
    coordinator->committed(load(redeem, true, true));
    EXPECT_EQ(loadTimer->scheduled, fromStart + 1);
    EXPECT_EQ(loadTimer->delay, std::chrono::milliseconds(WebLoadRequest::defaultTimeout));
    arrived(redeem, {.documentBytes = 900});
    arrived(redeem, {.documentBytes = 900, .documentWhole = true});
    coordinator->chromeChanged(WebPageChrome::make(std::nullopt, std::nullopt, 0.6, true));
    arrived(redeem, {.documentBytes = 900, .documentWhole = true});  // an image asked for, not answered
    // One for the commit and three for the four reports since, so one of those reports did not
    // start the wait anew.
    EXPECT_EQ(loadTimer->scheduled, fromStart + 4);
    EXPECT_EQ(loadTimer->delay, std::chrono::milliseconds(WebLoadRequest::defaultTimeout));
    EXPECT_EQ(states, std::vector{HomeLoadState::loading});

    // Then nothing more for the limit (the image held): the page is shown as
    // loaded and what it still waits for is stopped, as if timed out.
    const std::size_t calls = engine->calls.size();
    ASSERT_TRUE(fireLoadLimit());
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(std::vector(engine->calls.begin() + static_cast<std::ptrdiff_t>(calls), engine->calls.end()),
              std::vector<std::string>{"stop"});
    // The stop's own reports change nothing, and no limit is left behind.
    coordinator->failed(load(redeem, true, true), WebLoadError::cancelled);
    coordinator->finished(load(redeem, true, true, true));
    arrived(redeem, {.documentBytes = 900, .documentWhole = true});
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_FALSE(loadTimer->fire);

    // The page's own navigation whose resources keep coming ends as it
    // ends: loaded once, nothing stopped.
    coordinator->started(load(redeem + 50));
    coordinator->committed(load(redeem + 50, true, true));
    arrived(redeem + 50, {.documentBytes = 10, .documentWhole = true, .resourcesArriving = 1});
    ASSERT_TRUE(loadTimer->fire);
    coordinator->finished(load(redeem + 50, true, true));
    EXPECT_FALSE(loadTimer->fire);
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded, HomeLoadState::loaded}));
    // The one call more is the stop from the limit above. This second load reaches its finish
    // without any engine call.
    EXPECT_EQ(engine->calls.size(), calls + 1);
}

// A committed page goes through two stages. Until its document is whole, only growth in
// documentBytes starts the wait anew, and silence ends in a failure. Once it is whole, a resource
// being answered makes the wait longer, and silence ends with the page shown as loaded.
TEST_F(OwnerWebViewCoordinatorTest, aPageStillArrivingIsWaitedForAndOneWhoseDocumentStallsFails) {
    const std::chrono::milliseconds limit(WebLoadRequest::defaultTimeout);
    make(fields(HomeDocument::page(url("https://computer.example:8443/pages/a"))));
    const WebNavigationId page = engine->lastNavigation();
    const auto arrived = [&](PageArrival arrival) { coordinator->pageDataArrived(load(page, true, true), arrival); };
    coordinator->started(load(page));
    coordinator->committed(load(page, true, true));

    // While the document is coming in, only its own bytes count: its
    // resources starting or being answered meanwhile do not keep it going.
    const int committedAt = loadTimer->scheduled;
    arrived({.documentBytes = 600});
    arrived({.documentBytes = 600, .resourcesArriving = 1});
    arrived({.documentBytes = 1200, .resourcesArriving = 1});
    // Two of three reports count: the first 600 bytes and the growth to 1200. The one between
    // repeats 600 and merely adds a resource.
    EXPECT_EQ(loadTimer->scheduled, committedAt + 2);

    // Whole, with a stylesheet still being answered (its bytes unseen): the
    // wait stretches to `arrivingLimits` limits, and back once it has ended.
    arrived({.documentBytes = 1400, .documentWhole = true, .resourcesArriving = 1});
    EXPECT_EQ(loadTimer->delay, limit * OwnerWebViewCoordinator::arrivingLimits);
    arrived({.documentBytes = 1400, .documentWhole = true, .resourcesArriving = 0});
    EXPECT_EQ(loadTimer->delay, limit);
    EXPECT_EQ(states, std::vector{HomeLoadState::loading});

    // One answered and then silent for all those limits is given up on: the
    // page is shown without it.
    arrived({.documentBytes = 1400, .documentWhole = true, .resourcesArriving = 1});
    ASSERT_TRUE(fireLoadLimit());
    EXPECT_EQ(states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(engine->calls.back(), "stop");

    // A document that stops coming after its first part is a failed load:
    // the page is not all there, whatever its resources do.
    states.clear();
    coordinator->started(load(page + 1));
    coordinator->committed(load(page + 1, true, true));
    coordinator->pageDataArrived(load(page + 1, true, true), {.documentBytes = 700});
    coordinator->pageDataArrived(load(page + 1, true, true), {.documentBytes = 700, .resourcesArriving = 2});
    // The two arriving resources do not stretch the wait, unlike above, because this document is
    // not yet whole.
    EXPECT_EQ(loadTimer->delay, limit);
    ASSERT_TRUE(fireLoadLimit());
    EXPECT_EQ(states, std::vector{HomeLoadState::failed});
    EXPECT_EQ(engine->calls.back(), "stop");
    // The stop's reports and the rest arriving late change nothing.
    coordinator->failed(load(page + 1, true, true), WebLoadError::cancelled);
    coordinator->pageDataArrived(load(page + 1, true, true), {.documentBytes = 2000, .documentWhole = true});
    coordinator->finished(load(page + 1, true, true, true));
    EXPECT_EQ(states, std::vector{HomeLoadState::failed});
    EXPECT_FALSE(loadTimer->fire);
}

// The probe depends on the address the engine shows when the load finishes. A finish on /pages/a
// starts none, a finish on Home asks for the agent's address on the same origin, and the answer is
// handed on to onAgentFound.
TEST_F(OwnerWebViewCoordinatorTest, homeFinishedInTheHomeTabProbesTheAgentPage) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    std::vector<bool> found;
    made.onAgentFound = [&](bool answer) { found.push_back(answer); };
    make(made);
    engine->address = url("https://computer.example:8443/pages/a");
    coordinator->committed(load(101, true, true));
    coordinator->finished(load(101, true, true));
    EXPECT_TRUE(probes.empty());

    engine->address = url("https://computer.example:8443/");
    coordinator->committed(load(102, true, true));
    coordinator->finished(load(102, true, true));
    EXPECT_EQ(probes, std::vector<std::string>{"https://computer.example:8443/__velmora_home/agent"});
    probeAnswer(true);
    EXPECT_EQ(found, std::vector{true});
}

// The crash at 0 is answered with a reload. The next, at 30 seconds, still falls within the time
// and is reported failed, so a page that brings its process down does not reload in a circle. At
// 61 seconds both are more than thirty seconds past, and a reload is allowed again.
TEST_F(OwnerWebViewCoordinatorTest, aTerminatedWebProcessReloadsOnceInThirtySeconds) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    make(made);
    bool dismissed = false, cancelled = false;
    // A dialog cannot outlive the process that asked for it, so both callbacks have to run: one
    // takes it off the screen, the other ends what waits for its answer.
    coordinator->addDialog(7, [&] { dismissed = true; }, [&] { cancelled = true; });
    engine->address = url("https://computer.example:8443/");
    coordinator->committed(load(101, true, true));

    coordinator->webProcessTerminated();
    EXPECT_TRUE(dismissed && cancelled);
    EXPECT_EQ(engine->calls.back(), "reload");
    // The page's form is not sent again after the crash.
    EXPECT_EQ(coordinator->decideAction(mainFrameAction("https://computer.example:8443/", WebNavigationType::formResubmitted)),
              WebPolicyAnswer::cancel);
    // Refusing to send the form again leaves the reload without a page, so the view reports a
    // failure and does not stay at loading.
    EXPECT_EQ(states.back(), HomeLoadState::failed);

    states.clear();
    now = Date{1'000'000 + 30};
    coordinator->webProcessTerminated();
    EXPECT_EQ(states, std::vector{HomeLoadState::failed});

    states.clear();
    now = Date{1'000'000 + 61};
    coordinator->webProcessTerminated();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(engine->calls.back(), "reload");
}

}  // namespace

namespace {

// An answer that becomes a download replaces no page. With a page shown, the state has to go back
// to loaded, or the view would seem to load for good; with nothing shown yet there is no page to
// call loaded, so the state stays loading.
TEST_F(OwnerWebViewCoordinatorTest, anAnswerTurnedIntoADownloadKeepsTheShownPageLoaded) {
    auto made = fields(HomeDocument::page(url("https://computer.example:8443/")));
    // An empty handler is enough, as the test looks at the policy's answer and the states alone.
    made.onDownload = [](DownloadEvent) {};
    make(made);
    WebNavigationResponse attachment;
    attachment.url = url("https://computer.example:8443/files/report.pdf");
    attachment.contentDisposition = "attachment; filename=\"report.pdf\"";

    // Nothing shown yet: the first load is not reported loaded.
    EXPECT_EQ(coordinator->decideResponse(attachment), WebPolicyAnswer::download);
    EXPECT_EQ(states, std::vector{HomeLoadState::loading});

    coordinator->committed(load(engine->lastNavigation(), true, true));
    coordinator->finished(load(engine->lastNavigation(), true, true));
    // Cleared so that the loaded reported for the page itself cannot pass for the one the download
    // has to bring.
    states.clear();
    EXPECT_EQ(coordinator->decideResponse(attachment), WebPolicyAnswer::download);
    EXPECT_EQ(states, std::vector{HomeLoadState::loaded});
}

}  // namespace
