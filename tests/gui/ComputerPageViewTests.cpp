// The computer's settings pages against the fake computer, which serves its
// system pages here: each showing opens a private session of its own with a
// ticket of its own, reload and Try Again act by the load state, and pages
// outside the system pages leave the view.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/page/ComputerPageView.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/models/SettingsContent.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/AccessibleControls.h"
#include "tests/gui/PageScreenTesting.h"
#include "tests/support/WindowTest.h"

using namespace velmora;
using velmora::findNamed;
using velmora::pagetest::showing;

namespace {

// The fake's name for this endpoint, kept apart from the web-session endpoint, so a test can count
// page loads without counting the session exchange before them.
constexpr const char* systemEndpoint = "system";

// Any page other than settings maps to the agents path. The same string serves as request path,
// ticket destination and expected title, because the fake titles each page with the path it was
// asked for.
std::string pathOf(ComputerPage page) { return page == ComputerPage::settings ? "/_system" : "/_system/agents"; }

class ComputerPageViewTest : public WindowTest {
protected:
    void SetUp() override {
        // A fatal failure in the base class only returns from that one function. The macro stops
        // here as well, so the endpoint is not added to a fixture that never came up.
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        serveSystemPages();
    }

    void TearDown() override {
        // The view goes first, before the base class takes down what it set up.
        view_.reset();
        WindowTest::TearDown();
    }

    // The computer's system pages, behind its session cookie as its other
    // pages are.
    void serveSystemPages() {
        FakeComputer& computer = owner_.computer;
        // A request passes `check` before `respond` answers it: nullopt lets it through, an answer
        // is sent in place of the page.
        computer.addEndpoint({
            .name = systemEndpoint,
            .pathPattern = "/_system(/agents)?",
            .methods = {"GET"},
            .check = [&computer](const RecordedRequest& request) -> std::optional<FakeAnswer> {
                // The header is split at semicolons and leading spaces are dropped, so "a=1; b=2"
                // is read as "a=1" and "b=2". Without a Cookie header the text is empty, the loop
                // does not run and the request is redirected.
                std::istringstream cookies(request.header("Cookie").value_or(""));
                // The equals sign belongs to the prefix, so a cookie whose longer name merely
                // starts the same way does not count as the session.
                const std::string prefix = std::string(WebSessionExchange::sessionCookieName) + "=";
                for (std::string cookie; std::getline(cookies, cookie, ';');) {
                    while (cookie.starts_with(' ')) cookie.erase(0, 1);
                    if (cookie.starts_with(prefix) && computer.acceptsWebSession(cookie.substr(prefix.size())))
                        return std::nullopt;
                }
                // The whole target is percent-encoded to stay one value of return_to, even when it
                // carries a query of its own.
                return FakeAnswer::empty(302).withHeader(
                    "Location", computer.controlOrigin() + "/computer-login?return_to=" + percentEncode(request.target));
            },
            .respond =
                [](const RecordedRequest& request) {
                    // The path as title lets a test tell by the title which page arrived. The link
                    // leads outside the endpoint's pattern, which is what the leaving test clicks.
                    return FakeAnswer::text(200,
                                            "<html><head><title>" + request.path +
                                                "</title></head><body><h1>System page</h1>"
                                                "<a id=\"away\" href=\"/pages/elsewhere\">Elsewhere</a></body></html>",
                                            "text/html");
                },
        });
    }

    ComputerPageView& show(ComputerPage page, int reloadRequest = 0) {
        // The old view is destroyed before the record is cleared, so nothing it reports on its way
        // out can land among the new view's entries. The other records are not cleared and add up
        // over several showings. The returned reference holds until the next call or TearDown.
        view_.reset();
        canReload_.clear();
        view_ = std::make_unique<ComputerPageView>(
            page, HomeDocument::remote(url(page, owner_.origin())), owner_.policy(), owner_.opener(),
            [this](WebSessionEnd end) { sessionEnds_.push_back(end); }, reloadRequest,
            [this](bool can) { canReload_.push_back(can); }, [this](const Url& address) { left_.push_back(address); },
            [this] { ++dismissed_; }, SignedInOwner::webViewOptions());
        window_->set_child(*view_);
        return *view_;
    }

    // Settled in `state`, showing a page with this title when given.
    bool settlesIn(HomeLoadState state, const std::string& title = "") {
        // The load state alone is not enough: WebKit must have stopped loading too, and the title
        // can be asked for as well to tell one page from another.
        return MainLoopPump::runUntil([&] {
            return view_->state().loadState() == state && !webkit_web_view_is_loading(view_->webView().webView()) &&
                   (title.empty() || shownTitle() == title);
        });
    }

    std::string shownTitle() const {
        // WebKit gives null while a page has no title, and a std::string must not be built from
        // null.
        const char* title = webkit_web_view_get_title(view_->webView().webView());
        return title != nullptr ? title : "";
    }

    // Declared before the view, so it is destroyed after it: the view is built on this owner's
    // policy and opener.
    SignedInOwner owner_;
    std::unique_ptr<ComputerPageView> view_;
    // Each report in the order it came, so a test can check the sequence and not just the last
    // value.
    std::vector<bool> canReload_;
    std::vector<Url> left_;
    std::vector<WebSessionEnd> sessionEnds_;
    int dismissed_ = 0;
};

TEST_F(ComputerPageViewTest, EveryShowingOfAPageOpensAPrivateSessionWithATicketOfItsOwn) {
    std::vector<WebKitNetworkSession*> sessions;
    // Settings comes twice, so that showing the same page again is also seen to open a new
    // session.
    for (const ComputerPage page : {ComputerPage::settings, ComputerPage::clientAccess, ComputerPage::settings}) {
        SCOPED_TRACE(SettingsContent::pageRawValue(page));
        // The request list starts empty for each showing, while the tickets pile up in the fake;
        // that is why those are compared with the count taken beforehand.
        owner_.computer.clearRequests();
        const std::size_t ticketsBefore = owner_.computer.webSessions().size();
        ComputerPageView& view = show(page);
        EXPECT_EQ(std::string(dynamic_cast<Gtk::Label*>(findNamed(view, ComputerPageView::titleIdentifier))->get_text()),
                  SettingsContent::pageTitle(page));
        // The main loop has not been run since the view was made, so these checks see its state
        // straight from construction.
        EXPECT_TRUE(showing(findNamed(view, ComputerPageView::progressIdentifier)));
        EXPECT_EQ(canReload_, std::vector<bool>{false}) << "told at once that the page cannot be reloaded";

        ASSERT_TRUE(settlesIn(HomeLoadState::loaded, pathOf(page)))
            << ::testing::PrintToString(RecordedRequest::paths(owner_.computer.requests()));
        EXPECT_EQ(canReload_, (std::vector<bool>{false, true}));
        // Opacity is what hides the web content: 1 once the page is loaded, 0 in the failure case
        // of the reload test.
        EXPECT_EQ(view.webView().get_opacity(), 1.0);
        EXPECT_FALSE(showing(findNamed(view, ComputerPageView::progressIdentifier)));

        // A ticket every time, for this page, on a session nothing else uses.
        EXPECT_EQ(RecordedRequest::paths(owner_.computer.requests()),
                  (std::vector<std::string>{"POST /_system/device/web-session", "GET /_system/device/web-session",
                                            "GET " + pathOf(page)}));
        // Exactly one more ticket: a second exchange would show here even if the page itself
        // loaded well.
        ASSERT_EQ(owner_.computer.webSessions().size(), ticketsBefore + 1);
        EXPECT_EQ(owner_.computer.webSessions().back().destination, pathOf(page));
        WebKitNetworkSession* session = webkit_web_view_get_network_session(view.webView().webView());
        EXPECT_TRUE(webkit_network_session_is_ephemeral(session));
        EXPECT_NE(session, webkit_network_session_get_default());
        for (WebKitNetworkSession* earlier : sessions) EXPECT_NE(session, earlier);
        sessions.push_back(session);
    }
    EXPECT_TRUE(sessionEnds_.empty());
    EXPECT_TRUE(left_.empty());
}

TEST_F(ComputerPageViewTest, ReloadReloadsAShownPageAndLoadsAFailedOneAgain) {
    ComputerPageView& view = show(ComputerPage::settings, 4);
    ASSERT_TRUE(settlesIn(HomeLoadState::loaded));
    // The view was made with 4, so 4 again is no new request; only the change to 5 below makes it
    // reload.
    view.setReloadRequest(4);
    EXPECT_EQ(view.state().reloadGeneration(), 0) << "the counter the page came with asks nothing";
    view.setReloadRequest(5);
    // The second page request is awaited first, because the state is still loaded from the first
    // time and the next wait could otherwise end before the reload has begun.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return owner_.computer.requestCount(systemEndpoint) == 2; }));
    ASSERT_TRUE(settlesIn(HomeLoadState::loaded));
    EXPECT_EQ(owner_.computer.webSessions().size(), 1u) << "a reload keeps the page's session";

    // A page that did not open: the failure view, and a reload that starts
    // from the beginning with a new ticket.
    owner_.computer.enqueue(FakeComputer::webSessionEndpoint,
                               FakeComputer::fault(FakeComputer::Fault::serverError));
    // The fault is queued before the view exists, so its first exchange is the one that meets it.
    ComputerPageView& failing = show(ComputerPage::clientAccess, 9);
    ASSERT_TRUE(settlesIn(HomeLoadState::failed));
    Gtk::Widget* failure = findNamed(failing, "velmora-computer-page-failure");
    ASSERT_TRUE(showing(failure));
    EXPECT_EQ(std::string(dynamic_cast<Gtk::Label*>(findNamed(failing, "velmora-computer-page-heading"))->get_text()),
              "Client access did not answer.");
    EXPECT_EQ(failing.webView().get_opacity(), 0.0);
    // A failed page may be reloaded too: the report turns true although nothing was loaded.
    EXPECT_EQ(canReload_, (std::vector<bool>{false, true}));
    // From 9 to 10 with the state failed: the load generation rises to 1 and the reload generation
    // stays 0, since there is no page to reload and the exchange has to run again.
    failing.setReloadRequest(10);
    EXPECT_EQ(failing.state().loadGeneration(), 1);
    EXPECT_EQ(failing.state().reloadGeneration(), 0);
    ASSERT_TRUE(settlesIn(HomeLoadState::loaded, "/_system/agents"));
    EXPECT_FALSE(showing(failure));
}

TEST_F(ComputerPageViewTest, APageOutsideTheSystemPagesLeavesAndBackDismisses) {
    ComputerPageView& view = show(ComputerPage::settings);
    ASSERT_TRUE(settlesIn(HomeLoadState::loaded, "/_system"));
    EXPECT_THAT(accessible::unnamedControls(view), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(view), ::testing::IsEmpty());
    // The click happens inside the page, so it is a real navigation. No callback is given because
    // the script's result is of no use; the effect is awaited through the address the view
    // reports.
    webkit_web_view_evaluate_javascript(view.webView().webView(), "document.getElementById('away').click();", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !left_.empty(); }));
    EXPECT_EQ(left_, std::vector{owner_.page("/pages/elsewhere")});
    EXPECT_EQ(shownTitle(), "/_system") << "the page that left is not shown here";

    auto* back = dynamic_cast<Gtk::Button*>(findNamed(view, ComputerPageView::backIdentifier));
    ASSERT_NE(back, nullptr);
    // GTK emits the click of an activated button from a short timer, so the dismissal is awaited
    // and not checked at once.
    back->activate();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return dismissed_ == 1; }));
}

// A desktop client stays open for days: a page that has gone leaves none of
// its parts behind, however often the person opens one.
TEST_F(ComputerPageViewTest, AClosedPageLeavesNothingOfItselfAlive) {
    // The flags live outside the inner block because the callbacks write to them only when the
    // objects go.
    struct Gone {
        bool view = false;
        bool session = false;
    } gone;
    // A weak pointer, since holding the store here would keep alive the very thing that must go.
    std::weak_ptr<WebKitDataStore> store;
    {
        ComputerPageView& view = show(ComputerPage::settings);
        ASSERT_TRUE(settlesIn(HomeLoadState::loaded, "/_system"));
        WebKitWebView* webView = view.webView().webView();
        // A weak reference does not keep the object alive; GObject calls back when it is disposed
        // of.
        g_object_weak_ref(G_OBJECT(webView), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
                          &gone.view);
        g_object_weak_ref(G_OBJECT(webkit_web_view_get_network_session(webView)),
                          [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone.session);
        store = view.webView().dataStore();
    }
    // Both holds on the view are released, the window's and the fixture's. Parts of WebKit may let
    // go later from the main loop, hence the wait after it.
    window_->unset_child();
    view_.reset();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return gone.view && gone.session && store.expired(); }))
        << "web view gone: " << gone.view << ", its network session gone: " << gone.session
        << ", its data store gone: " << store.expired();
}

}  // namespace
