/*
 * Runs the opening of a web view's page against doubles: a session that answers on command, a
 * cookie store with its gate, an engine that records calls and a timer fired by hand. An opening
 * either loads the page directly on a matching session cookie, or takes the store's turn and asks
 * the session for a ticket. The ticket leads to an exchange cookie and a redeem load, which keeps
 * the turn until it is released, timed out, cancelled or replaced. Requests run on workers, so the
 * tests pump the main loop until a condition holds.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/webview/core/WebSessionOpening.h"
#include "tests/support/MainLoopPump.h"
#include "tests/app/WebViewTestDoubles.h"

using namespace velmora;

namespace {

// value() throws on an address that does not parse, so a mistyped one ends the test at once.
Url url(std::string_view text) { return Url::parse(text).value(); }

// One web view with its opening, on a store that may be shared.
struct View {
    std::shared_ptr<FakeEngine> engine;
    // Has to stay above opening: members are initialised in the order they are declared, and the
    // opening's FakeTimer is built from this.
    std::shared_ptr<FakeTimer::Shared> timer = std::make_shared<FakeTimer::Shared>();
    std::unique_ptr<WebSessionOpening> opening;
    std::vector<HomeLoadState> states;
    std::vector<WebSessionEnd> ends;

    View(std::shared_ptr<OwnerSessionProviding> session, std::shared_ptr<FakeDataStore> store)
        : engine(std::make_shared<FakeEngine>(std::move(store))),
          opening(std::make_unique<WebSessionOpening>(WebSessionOpener(std::move(session)),
                                                      std::make_unique<FakeTimer>(timer))) {
        // Both callbacks hold a raw this, so a View must stay where it was built and must not be
        // moved.
        opening->onStateChange = [this](HomeLoadState state) { states.push_back(state); };
        opening->onSessionEnd = [this](WebSessionEnd end) { ends.push_back(end); };
    }
    void open(std::string destination, std::optional<std::string> keeping = std::nullopt,
              std::optional<Url> page = std::nullopt) {
        opening->open(std::move(destination), std::move(keeping), std::move(page), engine);
    }
};

class WebSessionOpeningTest : public testing::Test {
protected:
    // Two of the looping tests also call this at the end of each round. It answers only the
    // requests of the current session, so it has to run before the next round puts a new one in
    // its place.
    void TearDown() override {
        // Every request still waiting is answered, so no worker outlives the test.
        for (const auto& destination : session->asked()) {
            session->answer(destination, std::unexpected(WebSessionFailure::unreachable));
        }
        // A worker can post its result just before it ends. The loop is therefore drained once
        // more after the count reaches zero, while the session and store of the test still exist.
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    bool settle(const std::function<bool()>& condition) { return MainLoopPump::runUntil(condition); }
    bool gateFree() const { return !store->gate->holder().has_value(); }

    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<FakeDataStore> store = std::make_shared<FakeDataStore>();
};

TEST_F(WebSessionOpeningTest, aFirstLoadUsesTheSessionCookieOnlyWhenItsDomainIsExactlyThePagesHost) {
    struct Case {
        std::string domain;
        bool shortcut;
    };
    // The comparison ignores case, so "Computer.EXAMPLE" matches the page's host. A leading dot or
    // the parent domain "example" is not an exact match, and both go the ticket way.
    for (const Case& c : {Case{"computer.example", true}, Case{"Computer.EXAMPLE", true},
                          Case{".computer.example", false}, Case{"example", false}}) {
        SCOPED_TRACE(c.domain);
        session = std::make_shared<ScriptedSession>();
        store = std::make_shared<FakeDataStore>();
        store->cookies.push_back({"__Host-velmora_session", c.domain});
        View view(session, store);
        view.open("/files?x=1", std::nullopt, url("https://Computer.example:8443/files?x=1"));
        // Reported inside open() itself, as the loop has not run yet.
        EXPECT_EQ(view.states, std::vector{HomeLoadState::loading});
        if (c.shortcut) {
            ASSERT_TRUE(settle([&] { return view.engine->calls.size() == 2; }));
            EXPECT_EQ(view.engine->calls,
                      (std::vector<std::string>{"stop", "load https://Computer.example:8443/files?x=1"}));
            EXPECT_EQ(view.engine->loads.at(0).timeout, std::chrono::seconds(60));
            // With the shortcut there is no redeem load to wait for, so the turn is not kept while
            // the page loads.
            EXPECT_TRUE(gateFree());
            EXPECT_TRUE(session->asked().empty());
            EXPECT_EQ(view.states, std::vector{HomeLoadState::loading});
        } else {
            ASSERT_TRUE(settle([&] { return session->asked().size() == 1; }));
            // The store is asked for the host in lower case and without the port, although the
            // page's address is written "Computer.example:8443".
            EXPECT_EQ(store->asked, std::vector<std::string>{"__Host-velmora_session@computer.example"});
            EXPECT_EQ(view.engine->calls, std::vector<std::string>{"stop"});
        }
        TearDown();
    }
}

TEST_F(WebSessionOpeningTest, aTicketSetsTheExchangeCookieThenLoadsTheRedeemAddressKeepingTheFragment) {
    View view(session, store);
    // The page's address is given, so the cookie shortcut is open to this load too; the store has
    // no session cookie, and a ticket is asked for.
    view.open("/photos?album=2", "sec%20two", url("https://computer.example:8443/photos?album=2"));
    ASSERT_TRUE(settle([&] { return session->asked().size() == 1; }));
    EXPECT_EQ(session->asked(), std::vector<std::string>{"/photos?album=2"});
    session->answer("/photos?album=2", ticket());
    ASSERT_TRUE(settle([&] { return view.engine->calls.size() == 2; }));

    ASSERT_EQ(store->added.size(), 1u);
    // Browsers accept a name starting with "__Host-" only with Secure set and the path "/", so
    // those two fields belong to the name. The domain is the bare host, without port or leading
    // dot.
    const ExchangeCookie& cookie = store->added.front();
    EXPECT_EQ(cookie.name, "__Host-velmora_device_exchange");
    EXPECT_EQ(cookie.value, "verifier-1");
    EXPECT_EQ(cookie.domain, "computer.example");
    EXPECT_EQ(cookie.path, "/");
    EXPECT_TRUE(cookie.secure);
    EXPECT_TRUE(cookie.httpOnly);
    EXPECT_EQ(cookie.sameSite, CookieSameSite::lax);
    EXPECT_EQ(cookie.expires, Date{1'800'000'000});

    // The fragment is appended as it was handed in: "sec%20two" stays as it is and is not escaped
    // again to "sec%2520two".
    EXPECT_EQ(view.engine->calls.at(1),
              "load https://computer.example:8443/_system/device/web-session?d=1#sec%20two");
    EXPECT_EQ(view.opening->redeemNavigation(), std::optional<WebNavigationId>(101));
    EXPECT_EQ(view.states, std::vector{HomeLoadState::loading});
    // The turn is held while the redeem load runs, for 30 seconds at most.
    EXPECT_FALSE(gateFree());
    EXPECT_EQ(view.timer->delay, std::chrono::milliseconds(30000));
    view.timer->fire();
    EXPECT_TRUE(gateFree());
    view.opening->releaseExchangeTurn();  // the redirect coming later changes nothing
    EXPECT_TRUE(gateFree());
}

TEST_F(WebSessionOpeningTest, failuresMapToTheirReportsAndAlwaysGiveTheTurnBack) {
    struct Case {
        std::string name;
        ScriptedSession::Answer answer;
        bool refusesCookies;
        std::vector<HomeLoadState> states;
        std::vector<WebSessionEnd> ends;
    };
    // Each case ends in a session end or in a second state, not in both. signedOut and
    // keyringFailed report an end and leave the state at loading; unsupported becomes notOffered,
    // and the others become failed. The file address has no host to set the cookie for, so that
    // ticket fails before anything is stored.
    const std::vector<Case> cases{
        {"signedOut", std::unexpected(WebSessionFailure::signedOut), false, {HomeLoadState::loading},
         {WebSessionEnd::phoneRefused}},
        {"keyringFailed", std::unexpected(WebSessionFailure::keyringFailed), false, {HomeLoadState::loading},
         {WebSessionEnd::keyringFailed}},
        {"unsupported", std::unexpected(WebSessionFailure::unsupported), false,
         {HomeLoadState::loading, HomeLoadState::notOffered}, {}},
        {"unreachable", std::unexpected(WebSessionFailure::unreachable), false,
         {HomeLoadState::loading, HomeLoadState::failed}, {}},
        {"redeem without host", ticket("file:///_system/device/web-session"), false,
         {HomeLoadState::loading, HomeLoadState::failed}, {}},
        {"cookie not stored", ticket(), true, {HomeLoadState::loading, HomeLoadState::failed}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session = std::make_shared<ScriptedSession>();
        store = std::make_shared<FakeDataStore>();
        store->refusesCookies = c.refusesCookies;
        View view(session, store);
        view.open("/");
        // Given before the loop has run. The turn is handed over from the loop, so the request is
        // made later and finds its answer waiting.
        session->answer("/", c.answer);
        // The states alone are not enough to wait for: in the signedOut case the single loading
        // state is there as soon as open() returns, and only the count of ends shows that the
        // answer arrived.
        ASSERT_TRUE(settle([&] { return view.states.size() == c.states.size() && view.ends.size() == c.ends.size() &&
                                        MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        EXPECT_EQ(view.states, c.states);
        EXPECT_EQ(view.ends, c.ends);
        EXPECT_TRUE(store->added.empty());
        // Only the stop from open(): without a stored cookie the redeem load is not started, also
        // when the ticket itself was good.
        EXPECT_EQ(view.engine->calls, std::vector<std::string>{"stop"});
        EXPECT_TRUE(gateFree());
        TearDown();
    }
}

TEST_F(WebSessionOpeningTest, aReopeningAsksForATicketEvenWithTheSessionCookie) {
    store->cookies.push_back({"__Host-velmora_session", "computer.example"});
    View view(session, store);
    // No page address is given, which marks a reopening. The session cookie put in the store above
    // is then not even looked up, as the empty store->asked shows.
    view.open("/docs", std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return session->asked().size() == 1; }));
    EXPECT_TRUE(store->asked.empty());
    session->answer("/docs", ticket());
    ASSERT_TRUE(settle([&] { return view.engine->calls.size() == 2; }));
    EXPECT_EQ(view.engine->calls.at(1), "load https://computer.example:8443/_system/device/web-session?d=1");

    // Opening again returns to idle first: the redeem load is forgotten and
    // the turn given back before the new one is asked for.
    view.open("/docs");
    EXPECT_EQ(view.opening->redeemNavigation(), std::nullopt);
    // The calls so far are stop, load and this second stop. It is there before the loop is pumped,
    // so open() stops the old load itself.
    EXPECT_EQ(view.engine->calls.at(2), "stop");
    // Nothing released the first turn explicitly, so a second request can appear only because the
    // new opening gave it back.
    ASSERT_TRUE(settle([&] { return session->asked().size() == 2; }));
}

TEST_F(WebSessionOpeningTest, aSupersededOpeningsLateTicketIsDroppedAndItsTurnAlreadyFree) {
    View view(session, store);
    View other(session, store);
    view.open("/first");
    ASSERT_TRUE(settle([&] { return session->asked().size() == 1; }));
    other.open("/other");  // waits for the same store's turn
    MainLoopPump::runPending();
    // Still only "/first": the other view has not been handed the turn and so has asked for
    // nothing.
    EXPECT_EQ(session->asked().size(), 1u);

    // Cancelling while the ticket is on its way frees the turn at once.
    view.opening->cancel();
    ASSERT_TRUE(settle([&] { return session->asked().size() == 2; }));
    session->answer("/first", ticket());
    // Two workers are running, one for each request. When one is left, the worker of "/first" has
    // ended, because "/other" has no answer yet.
    ASSERT_TRUE(settle([] { return MainLoopTask::runningWorkers() == 1; }));
    MainLoopPump::runPending();
    // The late ticket belongs to a cancelled opening, so it sets no cookie, starts no load and
    // changes no state.
    EXPECT_TRUE(store->added.empty());
    EXPECT_EQ(view.engine->calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(view.states, std::vector{HomeLoadState::loading});

    session->answer("/other", ticket("https://computer.example:8443/_system/device/web-session?d=2"));
    ASSERT_TRUE(settle([&] { return other.engine->calls.size() == 2; }));
    EXPECT_EQ(store->added.size(), 1u);
}

TEST_F(WebSessionOpeningTest, aSecondViewOnTheStoreWaitsUntilTheRedeemLoadGivesTheTurnBack) {
    View first(session, store);
    View second(session, store);
    first.open("/a");
    second.open("/b");
    ASSERT_TRUE(settle([&] { return session->asked().size() == 1; }));
    session->answer("/a", ticket());
    ASSERT_TRUE(settle([&] { return first.engine->calls.size() == 2; }));
    // An extra pump gives the second view every chance to ask; it must not, because the first
    // view's redeem load still holds the turn.
    MainLoopPump::runPending();
    EXPECT_EQ(session->asked(), std::vector<std::string>{"/a"});

    first.opening->releaseExchangeTurn();  // the redeem load committed
    ASSERT_TRUE(settle([&] { return session->asked().size() == 2; }));
    // The first view's timeout, later, takes nothing from the second.
    first.timer->fire();
    EXPECT_FALSE(gateFree());
}

TEST_F(WebSessionOpeningTest, aViewThatWentAwayStillReportsARefusedDeviceButNothingElse) {
    for (const auto failure :
         {WebSessionFailure::signedOut, WebSessionFailure::keyringFailed, WebSessionFailure::unreachable}) {
        SCOPED_TRACE(testing::PrintToString(failure));
        session = std::make_shared<ScriptedSession>();
        store = std::make_shared<FakeDataStore>();
        std::vector<WebSessionEnd> ends;
        std::vector<HomeLoadState> states;
        {
            View view(session, store);
            // Replaces the callbacks the View installed. Those write into the View, which is gone
            // when the answer comes, while these write into vectors that outlive it.
            view.opening->onSessionEnd = [&ends](WebSessionEnd end) { ends.push_back(end); };
            view.opening->onStateChange = [&states](HomeLoadState state) { states.push_back(state); };
            view.open("/");
            // The request must be under way before the view goes, otherwise there would be no late
            // answer to judge.
            ASSERT_TRUE(settle([&] { return session->asked().size() == 1; }));
        }
        // Destroying the opening gives the turn back without waiting for the session's answer.
        EXPECT_TRUE(gateFree());
        session->answer("/", std::unexpected(failure));
        ASSERT_TRUE(settle([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        // A living view would add failed for unreachable. Once the view is gone no state is
        // reported, whatever the failure was.
        EXPECT_EQ(states, std::vector{HomeLoadState::loading});
        const std::vector<WebSessionEnd> reported =
            failure == WebSessionFailure::signedOut       ? std::vector{WebSessionEnd::phoneRefused}
            : failure == WebSessionFailure::keyringFailed ? std::vector{WebSessionEnd::keyringFailed}
                                                          : std::vector<WebSessionEnd>{};
        EXPECT_EQ(ends, reported);
    }
}

}  // namespace
