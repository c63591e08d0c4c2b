// Owner web views against real WebKit and the fake owner's computer: the
// session exchange, the navigation policy as WebKit's decisions reach it,
// downloads, the user agent, the agent probe and the load states.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/app/DownloadTestFolder.h"
#include "tests/gui/ScriptEvaluation.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/SignedInOwner.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WindowTest.h"

using namespace velmora;

namespace {

// WebKit reaches the fake servers as "localhost", which their certificates
// cover and which resolves without help.
constexpr const char* serverHost = "localhost";
// The computer under a name with a Thing below it on the same site, as
// real computers are ("a1.localhost" would be a site of its own). Names
// under "localhost" resolve to it.
constexpr const char* boxHost = "box.localhost";
constexpr const char* boxThingHost = "a1.box.localhost";

std::string title(WebKitWebView* view) {
    const char* shown = webkit_web_view_get_title(view);
    return shown != nullptr ? shown : "";
}

void runScript(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// WebKit's web processes under this one, however deep (a sandbox between).
std::set<pid_t> webProcessIds(pid_t parent = ::getpid()) {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with("WebKitWebProces")) found.insert(child);
            found.merge(webProcessIds(child));
        }
    }
    return found;
}

// An owner session whose tickets wait until the test lets them go.
class HeldTickets final : public OwnerSessionProviding {
public:
    explicit HeldTickets(std::shared_ptr<OwnerSessionProviding> session) : session_(std::move(session)) {}

    OwnerSessionState restore() override { return session_->restore(); }
    std::expected<Computer, SignInFailure> signIn() override { return session_->signIn(); }
    std::expected<void, SignOutFailure> signOut(KeyringUnlock unlock, const SignOutProceeding& proceeding) override {
        return session_->signOut(unlock, proceeding);
    }
    std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) override {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.wait(lock, [&] { return released_; });
        lock.unlock();
        auto ticket = session_->openWebSession(destination);
        lock.lock();
        ++answered_;
        return ticket;
    }

    int asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    int answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<OwnerSessionProviding> session_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    int answered_ = 0;
    bool released_ = false;
};

// One signed-in owner session against the fake computer, an application
// window to show views in, and what the views report.
class OwnerWebViewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        lingering_ = webProcessIds();
    }
    void TearDown() override {
        views_.clear();
        WindowTest::TearDown();
    }

    WebOrigin ownerOrigin() const { return owner_.origin(); }
    Url ownerPage(const std::string& path) const { return owner_.page(path); }

    // What a view reports, in order.
    struct Reports {
        std::vector<HomeLoadState> states;
        std::vector<WebSessionEnd> sessionEnds;
        std::vector<bool> agentFound;
        std::vector<DownloadEvent> downloads;
    };

    OwnerWebViewFields fields(HomeDocument document, Reports& reports) {
        OwnerWebViewFields made(std::move(document), owner_.policy(), owner_.opener());
        made.onStateChange = [&reports](HomeLoadState state) { reports.states.push_back(state); };
        made.onSessionEnd = [&reports](WebSessionEnd end) { reports.sessionEnds.push_back(end); };
        return made;
    }

    OwnerWebViewOptions options() {
        OwnerWebViewOptions made;
        made.trustedCertificates = {{serverHost, TestCertificates::shared().computer().certificatePem()},
                                    {serverHost, TestCertificates::shared().control().certificatePem()},
                                    {FakeForeignSite::siteHost, TestCertificates::shared().computer().certificatePem()}};
        made.agentCheckCAFile = TestCertificates::shared().caFile();
        made.openInBrowser = [this](const Url& url) { openedInBrowser_.push_back(url.text()); };
        return made;
    }

    // Web processes started during this test: those of an earlier test in
    // this program may still be ending.
    std::set<pid_t> startedWebProcesses() const {
        std::set<pid_t> started = webProcessIds();
        for (pid_t old : lingering_) started.erase(old);
        return started;
    }
    std::size_t webProcesses() const { return startedWebProcesses().size(); }

    // A view shown in the window.
    OwnerWebView& show(const OwnerWebViewFields& made) { return show(made, options()); }
    OwnerWebView& show(const OwnerWebViewFields& made, OwnerWebViewOptions given) {
        views_.push_back(std::make_unique<OwnerWebView>(made, std::move(given)));
        window_->set_child(*views_.back());
        return *views_.back();
    }

    // A live session cookie of the computer in `store`.
    void addSessionCookie(const std::shared_ptr<WebKitDataStore>& store, const std::string& domain = serverHost) {
        ASSERT_TRUE(owner_.addSessionCookie(store, domain));
    }

    static bool settled(const Reports& reports) {
        return !reports.states.empty() && reports.states.back() != HomeLoadState::loading;
    }

    bool showsPage(const OwnerWebView& view, const Reports& reports, const std::string& name) {
        return MainLoopPump::runUntil([&] {
            return settled(reports) && title(view.webView()) == name && !webkit_web_view_is_loading(view.webView());
        });
    }

    // A view that keeps to the computer's own pages: its scope holds no
    // Thing page, and pages out of it leave the view.
    OwnerWebViewFields confined(OwnerWebViewFields made, PageScope scope) {
        made.scope = scope;
        made.onLeave = [this](const Url& url, const std::shared_ptr<WebViewDataStore>&) {
            left_.push_back(url.text());
        };
        return made;
    }

    // A page of the computer served under another name, and fields of a
    // view whose owner origin is `boxHost`.
    Url boxPage(const char* host, const std::string& path) const {
        return *Url::parse("https://" + std::string(host) + ":" + std::to_string(owner_.computer.port()) + path);
    }
    // A private store that trusts the box computer and its Thing and holds
    // a live session for each.
    std::shared_ptr<WebKitDataStore> boxStore() {
        auto store = WebKitDataStore::ephemeral();
        for (const char* host : {boxHost, boxThingHost}) {
            store->trust({host, TestCertificates::shared().computer().certificatePem()});
            addSessionCookie(store, host);
        }
        return store;
    }
    OwnerWebViewFields boxFields(HomeDocument document, Reports& reports) {
        OwnerWebViewFields made = fields(std::move(document), reports);
        made.policy = WebNavigationPolicy(*WebOrigin::fromURL(boxPage(boxHost, "/")), owner_.policy().controlOrigin());
        return made;
    }

    // How many of `others` lose their web process when `view`'s is ended.
    std::size_t endedWithProcessOf(OwnerWebView& view, const std::vector<OwnerWebView*>& others) {
        std::vector<int> ended(others.size(), 0);
        std::vector<gulong> handlers;
        const auto count = +[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            ++*static_cast<int*>(data);
        };
        for (std::size_t index = 0; index < others.size(); ++index) {
            handlers.push_back(
                g_signal_connect(others[index]->webView(), "web-process-terminated", G_CALLBACK(count), &ended[index]));
        }
        int own = 0;
        const gulong ownHandler = g_signal_connect(view.webView(), "web-process-terminated", G_CALLBACK(count), &own);
        webkit_web_view_terminate_web_process(view.webView());
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return own > 0; }));
        // Every view of one process hears of its end in the same turn; a
        // while more for good measure.
        MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
        g_signal_handler_disconnect(view.webView(), ownHandler);
        for (std::size_t index = 0; index < others.size(); ++index) {
            g_signal_handler_disconnect(others[index]->webView(), handlers[index]);
        }
        return static_cast<std::size_t>(std::ranges::count_if(ended, [](int each) { return each > 0; }));
    }

    SignedInOwner owner_{SignedInOwner::Through::keyringItem, serverHost};
    std::vector<std::string> left_;
    std::vector<std::string> openedInBrowser_;
    std::vector<std::unique_ptr<OwnerWebView>> views_;
    std::set<pid_t> lingering_;
};

// ---- The data store

TEST_F(OwnerWebViewTest, TheStoreConfirmsTheExchangeCookieAndFindsOnlyHostOnlyCookies) {
    auto store = WebKitDataStore::ephemeral();
    ExchangeCookie cookie;
    cookie.name = "__Host-velmora_device_exchange";
    cookie.value = "verifier-value";
    cookie.domain = "Box.Example";
    cookie.expires = Date{Date::now().secondsSince1970 + 120};
    std::optional<bool> stored;
    store->addCookie(cookie, [&](bool done) { stored = done; });
    EXPECT_FALSE(stored.has_value()) << "answers from the main loop, never inside the call";
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);

    // Read back with every attribute the exchange needs.
    std::vector<SoupCookie*> found;
    bool done = false;
    webkit_cookie_manager_get_all_cookies(
        webkit_network_session_get_cookie_manager(store->session()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<std::pair<std::vector<SoupCookie*>*, bool*>*>(data);
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            for (GList* item = list; item != nullptr; item = item->next)
                out->first->push_back(static_cast<SoupCookie*>(item->data));
            g_list_free(list);
            *out->second = true;
        },
        new std::pair<std::vector<SoupCookie*>*, bool*>(&found, &done));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
    ASSERT_EQ(found.size(), 1u);
    SoupCookie* read = found[0];
    EXPECT_STREQ(soup_cookie_get_name(read), "__Host-velmora_device_exchange");
    EXPECT_STREQ(soup_cookie_get_path(read), "/");
    EXPECT_TRUE(soup_cookie_get_secure(read));
    EXPECT_TRUE(soup_cookie_get_http_only(read));
    EXPECT_EQ(soup_cookie_get_same_site_policy(read), SOUP_SAME_SITE_POLICY_LAX);
    ASSERT_NE(soup_cookie_get_expires(read), nullptr);
    EXPECT_NEAR(static_cast<double>(g_date_time_to_unix(soup_cookie_get_expires(read))),
                cookie.expires.secondsSince1970, 1.0);
    for (SoupCookie* each : found) soup_cookie_free(each);

    // An already expired cookie is not kept, so it is not "stored".
    ExchangeCookie expired = cookie;
    expired.name = "expired";
    expired.expires = Date{Date::now().secondsSince1970 - 60};
    stored.reset();
    store->addCookie(expired, [&](bool answer) { stored = answer; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return stored.has_value(); }));
    EXPECT_FALSE(*stored);

    // Only the exact host counts, in any letter case of the stored domain.
    struct Case {
        const char* name;
        const char* host;
        bool expected;
    };
    const Case cases[] = {
        {"__Host-velmora_device_exchange", "box.example", true},
        {"__Host-velmora_device_exchange", "other.example", false},
        {"__Host-velmora_device_exchange", "example", false},
        {"other", "box.example", false},
    };
    for (const auto& each : cases) {
        std::optional<bool> answer;
        store->hasCookie(each.name, each.host, [&](bool present) { answer = present; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, each.expected) << each.name << " " << each.host;
    }
    // A cookie for the parent domain (leading dot) is not the host's.
    SoupCookie* parent = soup_cookie_new("__Host-velmora_session", "v", ".box.example", "/", 3600);
    bool added = false;
    webkit_cookie_manager_add_cookie(
        webkit_network_session_get_cookie_manager(store->session()), parent, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            *static_cast<bool*>(data) = true;
        },
        &added);
    soup_cookie_free(parent);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return added; }));
    std::optional<bool> answer;
    store->hasCookie("__Host-velmora_session", "box.example", [&](bool present) { answer = present; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST_F(OwnerWebViewTest, WrappersOfOneSessionShareItsGateAndOtherSessionsDoNot) {
    auto first = WebKitDataStore::defaultStore();
    auto second = WebKitDataStore::defaultStore();
    EXPECT_EQ(first->exchangeGate(), second->exchangeGate());
    auto own = WebKitDataStore::ephemeral();
    EXPECT_NE(own->exchangeGate(), first->exchangeGate());
    EXPECT_NE(own->exchangeGate(), WebKitDataStore::ephemeral()->exchangeGate());
    EXPECT_EQ(own->exchangeGate(), std::make_shared<WebKitDataStore>(own->session())->exchangeGate());
    EXPECT_EQ(webkit_network_session_get_tls_errors_policy(own->session()), WEBKIT_TLS_ERRORS_POLICY_FAIL);
}

// ---- Opening the session

TEST_F(OwnerWebViewTest, AFirstLoadRedeemsATicketAndShowsHomeWithTheAgentProbe) {
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/")), reports);
    made.ownsCookieStore = true;
    made.onAgentFound = [&](bool found) { reports.agentFound.push_back(found); };
    OwnerWebView& view = show(made);
    ASSERT_TRUE(showsPage(view, reports, "Home")) << ::testing::PrintToString(RecordedRequest::paths(owner_.computer.requests()));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));

    // The agent probe follows the page once it has loaded: wait for its answer
    // before reading what the computer was asked.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !reports.agentFound.empty(); }));
    EXPECT_EQ(RecordedRequest::paths(owner_.computer.requests()),
              (std::vector<std::string>{"POST /_system/device/web-session", "GET /_system/device/web-session",
                                        "GET /", "HEAD /__velmora_home/agent"}));
    ASSERT_EQ(owner_.computer.webSessions().size(), 1u);
    EXPECT_EQ(owner_.computer.webSessions()[0].destination, "/");
    EXPECT_EQ(owner_.control.requestCount(FakeControlOrigin::computerLoginEndpoint), 0u);
    EXPECT_NE(webkit_web_view_get_network_session(view.webView()), webkit_network_session_get_default());

    // The computer sees the application at the end of the user agent.
    const auto home = owner_.computer.requests(FakeComputer::homeEndpoint);
    ASSERT_EQ(home.size(), 1u);
    EXPECT_TRUE(home[0].header("User-Agent").value_or("").ends_with(" " + OwnerWebViewFields::makeUserAgentName()))
        << home[0].header("User-Agent").value_or("");
    EXPECT_TRUE(OwnerWebViewFields::makeUserAgentName().ends_with(" (agent-tab)"));

    // The Home page is probed with HEAD, carrying the view's session.
    EXPECT_EQ(reports.agentFound, std::vector<bool>{true});
    const auto probes = owner_.computer.requests(FakeComputer::agentEndpoint);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].method, "HEAD");
    EXPECT_EQ(probes[0].answeredStatus, 200);
    EXPECT_EQ(probes[0].header("User-Agent"), home[0].header("User-Agent"));

    // What a person sees: the Home page on the canvas.
    std::optional<WidgetSnapshot> picture;
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        picture = WidgetSnapshot::take(view);
        if (!picture) return false;
        const auto background = picture->pixel(picture->width() / 2, picture->height() - 20).rgb();
        for (int y = 10; y < picture->height() / 3; ++y)
            for (int x = 10; x < picture->width() - 10; ++x)
                if (!WidgetSnapshot::near(picture->pixel(x, y).rgb(), background, 40)) return true;
        return false;
    }));
    const auto png = WidgetSnapshot::artifactsDirectory() / "owner-web-view-home.png";
    EXPECT_TRUE(picture->savePng(png)) << png;
}

// A page that sets no colours reads as its author made it, black on the
// web's white, whatever the appearance; only the frame around it follows.
TEST_F(OwnerWebViewTest, APlainPageReadsTheSameInBothAppearances) {
    const std::string html =
        "<!doctype html><title>Plain</title><p style='font: 48px sans-serif; margin: 20px'>Plain words</p>";
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const bool dark = appearance == Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return DesignTokens::install().appearance() == appearance; }));

        Reports reports;
        OwnerWebView& view = show(fields(HomeDocument::bundled(html, ownerPage("/plain")), reports));
        ASSERT_TRUE(showsPage(view, reports, "Plain"));
        // Black words on white, once WebKit has painted the page; a page
        // painted dark never gets there.
        std::optional<WidgetSnapshot> picture;
        const bool readable = MainLoopPump::runUntil([&] {
            picture = WidgetSnapshot::take(view);
            if (!picture) return false;
            if (!WidgetSnapshot::near(picture->pixel(picture->width() / 2, picture->height() - 20).rgb(), 0xFFFFFF))
                return false;
            for (int y = 20; y < 100; ++y)
                for (int x = 20; x < 300; ++x)
                    if (WidgetSnapshot::near(picture->pixel(x, y).rgb(), 0x000000, 8)) return true;
            return false;
        });
        ASSERT_TRUE(picture);
        EXPECT_TRUE(readable) << "under the page: " << std::hex
                              << picture->pixel(picture->width() / 2, picture->height() - 20).rgb();
        const auto png = WidgetSnapshot::artifactsDirectory() /
                         (std::string("owner-web-view-plain-page-") + (dark ? "dark" : "light") + ".png");
        EXPECT_TRUE(picture->savePng(png)) << png;
    }
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = false;
    EXPECT_TRUE(MainLoopPump::runUntil([] { return DesignTokens::install().appearance() == Appearance::light; }));
}

TEST_F(OwnerWebViewTest, ASecondViewOnTheSameStoreWaitsForTheFirstExchangeAndNeedsNoTicket) {
    auto store = WebKitDataStore::ephemeral();
    Reports firstReports, secondReports;
    auto first = fields(HomeDocument::remote(ownerPage("/")), firstReports);
    first.websiteDataStore = store;
    auto second = fields(HomeDocument::remote(ownerPage("/pages/second")), secondReports);
    second.websiteDataStore = store;
    OwnerWebView& firstView = show(first);
    views_.push_back(std::make_unique<OwnerWebView>(second, options()));
    OwnerWebView& secondView = *views_.back();

    ASSERT_TRUE(showsPage(firstView, firstReports, "Home"));
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return settled(secondReports) && title(secondView.webView()) == "second";
    }));
    EXPECT_EQ(secondReports.states.back(), HomeLoadState::loaded);
    // The second view's cookie test ran after the first's redeem: it found
    // the session the redeem set and loaded its page directly. Home and the
    // second page then load side by side, in either order.
    auto paths = RecordedRequest::paths(owner_.computer.requests());
    ASSERT_EQ(paths.size(), 4u) << ::testing::PrintToString(paths);
    std::sort(paths.begin() + 2, paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"POST /_system/device/web-session", "GET /_system/device/web-session",
                                               "GET /", "GET /pages/second"}));
    EXPECT_EQ(owner_.computer.webSessions().size(), 1u);
}

// The Home tab (in sight, free to go anywhere on the computer and its
// Things) and the Agent tab share the default store and one web process;
// each computer settings page has a store, so a process, of its own.
TEST_F(OwnerWebViewTest, TheHomeAndAgentTabsShareOneWebProcessAndEachSettingsPageHasItsOwn) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    Reports homeReports, agentReports, firstReports, secondReports;
    auto home = fields(HomeDocument::remote(ownerPage("/")), homeReports);
    home.websiteDataStore = store;
    auto agent = confined(fields(HomeDocument::remote(ownerPage(FakeComputer::agentPath)), agentReports),
                          PageScope::agent);
    agent.websiteDataStore = store;
    const auto settingsPage = [&](const char* path, Reports& reports) {
        auto made = confined(fields(HomeDocument::remote(ownerPage(path)), reports), PageScope::systemPages);
        made.ownsCookieStore = true;
        return made;
    };
    OwnerWebView& homeView = show(home);
    views_.push_back(std::make_unique<OwnerWebView>(agent, options()));
    OwnerWebView& agentView = *views_.back();
    ASSERT_TRUE(showsPage(homeView, homeReports, "Home"));
    ASSERT_TRUE(showsPage(agentView, agentReports, "Agent"));
    EXPECT_EQ(webProcesses(), 1u);

    views_.push_back(std::make_unique<OwnerWebView>(settingsPage("/pages/secrets", firstReports), options()));
    OwnerWebView& firstView = *views_.back();
    views_.push_back(std::make_unique<OwnerWebView>(settingsPage("/pages/computer", secondReports), options()));
    OwnerWebView& secondView = *views_.back();
    ASSERT_TRUE(showsPage(firstView, firstReports, "secrets"));
    ASSERT_TRUE(showsPage(secondView, secondReports, "computer"));
    EXPECT_EQ(webProcesses(), 3u);

    EXPECT_EQ(endedWithProcessOf(firstView, {&homeView, &agentView, &secondView}), 0u);
    EXPECT_EQ(endedWithProcessOf(agentView, {&homeView, &secondView}), 1u);
}

// The computer's pages and a Thing's are one site: between them a form, the
// page left and Back behave as on either side alone. Each page of the way
// tells the computer as it is left; the form's answer is one POST, shown
// again by Back from the next page without being sent again.
TEST_F(OwnerWebViewTest, AFormAPageLeftAndBackBehaveAlikeAcrossTheComputerAndAThing) {
    struct Row {
        const char* name;
        const char* formHost;
        const char* answerHost;  // where the form is sent
        const char* nextHost;    // the page after the answer
    };
    const Row rows[] = {
        {"all on the computer", boxHost, boxHost, boxHost},
        {"a form of the computer's sent to a Thing", boxHost, boxThingHost, boxHost},
        {"a form of a Thing's sent to the computer", boxThingHost, boxHost, boxThingHost},
        {"a form answered on the computer, then a Thing's page", boxHost, boxHost, boxThingHost},
    };
    int index = 0;
    const auto run = [&](const Row& row) {
        const std::string id = std::to_string(++index);
        const Url answer = boxPage(row.answerHost, "/forms/form" + id);
        const Url next = boxPage(row.nextHost, "/pages/next" + id);
        Reports reports;
        auto made = boxFields(
            HomeDocument::remote(boxPage(row.formHost, "/forms/form" + id + "?to=" + percentEncode(answer.text()))),
            reports);
        made.websiteDataStore = boxStore();
        OwnerWebView& view = show(made);
        ASSERT_TRUE(showsPage(view, reports, "form" + id));
        const auto beacons = [&] {
            std::vector<std::string> left;
            for (const auto& request : owner_.computer.requests(FakeComputer::beaconEndpoint)) {
                if (request.body.ends_with(id)) left.push_back(request.body);
            }
            return left;
        };
        const auto posts = [&] {
            std::vector<std::string> sent;
            for (const auto& request : owner_.computer.requests(FakeComputer::formAnswerEndpoint)) {
                if (request.path == answer.path()) sent.push_back(request.host + " " + request.body);
            }
            return sent;
        };
        const std::string answerTitle = "answered typed" + id;

        runScript(view.webView(), "document.getElementById('text').value = 'typed" + id +
                                      "'; document.getElementById('send').click();");
        ASSERT_TRUE(showsPage(view, reports, answerTitle)) << title(view.webView());
        EXPECT_EQ(posts(), std::vector<std::string>{std::string(row.answerHost) + ":" +
                                                    std::to_string(owner_.computer.port()) + " text=typed" + id});

        runScript(view.webView(), "location.href = '" + next.text() + "';");
        ASSERT_TRUE(showsPage(view, reports, "next" + id)) << title(view.webView());
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return beacons().size() == 2; }))
            << ::testing::PrintToString(beacons());
        EXPECT_EQ(beacons(), (std::vector<std::string>{"form" + id, answerTitle}));

        reports.states.clear();
        ++made.backGeneration;
        view.update(made);
        ASSERT_TRUE(showsPage(view, reports, answerTitle)) << title(view.webView());
        EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);
        EXPECT_EQ(posts().size(), 1u) << "the answer came back without the form sent again";
        EXPECT_EQ(Url::parse(webkit_web_view_get_uri(view.webView()))->text(), answer.text());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        run(row);
    }
}

// A form that asks for a new window is sent in this view as it stands: its
// method, body and headers reach the server, whichever side of the line
// between the computer and a Thing it is sent across. A page a script opens
// in a new window loads here too.
TEST_F(OwnerWebViewTest, AFormSentToANewWindowIsSentInThisViewWithItsBody) {
    struct Row {
        const char* name;
        const char* formHost;
        const char* answerHost;
    };
    const Row rows[] = {
        {"from the computer to a Thing", boxHost, boxThingHost},
        {"from a Thing to the computer", boxThingHost, boxHost},
        {"on the computer", boxHost, boxHost},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = std::to_string(++index);
        const Url answer = boxPage(row.answerHost, "/forms/answer" + id);
        Reports reports;
        auto made = boxFields(HomeDocument::remote(boxPage(
                                  row.formHost, "/forms/window" + id + "?to=" + percentEncode(answer.text()) +
                                                    "&target=_blank")),
                              reports);
        made.websiteDataStore = boxStore();
        OwnerWebView& view = show(made);
        ASSERT_TRUE(showsPage(view, reports, "window" + id));

        runScript(view.webView(), "document.getElementById('text').value = 'typed " + id +
                                      "'; document.getElementById('send').click();");
        ASSERT_TRUE(showsPage(view, reports, "answered typed " + id)) << title(view.webView());
        std::vector<std::string> sent;
        for (const auto& request : owner_.computer.requests()) {
            if (request.path == answer.path()) {
                sent.push_back(request.method + " " + request.host + " " + request.body + " " +
                               request.header("Content-Type").value_or("no type") + " from " +
                               request.header("Origin").value_or("no origin"));
            }
        }
        const std::string port = std::to_string(owner_.computer.port());
        EXPECT_EQ(sent, std::vector<std::string>{"POST " + std::string(row.answerHost) + ":" + port + " text=typed+" + id +
                                                 " application/x-www-form-urlencoded from https://" + row.formHost +
                                                 ":" + port});
        EXPECT_EQ(Url::parse(webkit_web_view_get_uri(view.webView()))->text(), answer.text());
        EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);
    }

    Reports reports;
    auto made = boxFields(HomeDocument::remote(boxPage(boxHost, "/pages/opener")), reports);
    made.websiteDataStore = boxStore();
    OwnerWebView& view = show(made);
    ASSERT_TRUE(showsPage(view, reports, "opener"));
    runScript(view.webView(), "window.open('" + boxPage(boxThingHost, "/pages/opened").text() + "');");
    ASSERT_TRUE(showsPage(view, reports, "opened")) << title(view.webView());
    std::vector<std::string> opened;
    for (const auto& request : owner_.computer.requests(FakeComputer::pageEndpoint)) {
        if (request.path == "/pages/opened") opened.push_back(request.method + " " + request.host);
    }
    EXPECT_EQ(opened, std::vector<std::string>{"GET " + std::string(boxThingHost) + ":" +
                                               std::to_string(owner_.computer.port())});
}

// A file of the computer linked from a Thing's page downloads, and the page
// stays as it was: not fetched again, its form not sent again, what the
// person typed still there, and not left.
TEST_F(OwnerWebViewTest, AFileOfTheComputerLinkedFromAThingDownloadsAndTheThingsPageStaysAsItWas) {
    Reports reports;
    auto made = boxFields(HomeDocument::remote(boxPage(boxThingHost, "/forms/order")), reports);
    made.websiteDataStore = boxStore();
    made.onDownload = [&](DownloadEvent event) { reports.downloads.push_back(std::move(event)); };
    OwnerWebView& view = show(made);
    ASSERT_TRUE(showsPage(view, reports, "order"));
    runScript(view.webView(), "document.getElementById('text').value = 'lamp'; document.getElementById('send').click();");
    ASSERT_TRUE(showsPage(view, reports, "answered lamp"));
    // The form page's own leave beacon may still be on its way; it must not
    // count as the answer page's.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return owner_.computer.requestCount(FakeComputer::beaconEndpoint) == 1; }));
    runScript(view.webView(), "document.getElementById('text').value = 'a draft';");
    const std::size_t requestsBefore = owner_.computer.requests().size();
    const std::size_t beaconsBefore = owner_.computer.requestCount(FakeComputer::beaconEndpoint);

    runScript(view.webView(), "const a = document.createElement('a'); a.href = '" +
                                  boxPage(boxHost, FakeComputer::attachmentPath).text() +
                                  "'; document.body.append(a); a.click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return !reports.downloads.empty() && reports.downloads.back().kind() != DownloadEvent::Case::saving;
    }));
    ASSERT_NE(reports.downloads.back().file(), nullptr) << reports.downloads.back();
    // A while for anything the download might have set going.
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto since = owner_.computer.requests();
    EXPECT_EQ(RecordedRequest::paths({since.begin() + static_cast<std::ptrdiff_t>(requestsBefore), since.end()}),
              std::vector<std::string>{"GET " + std::string(FakeComputer::attachmentPath)});
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::formAnswerEndpoint), 1u);
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::beaconEndpoint), beaconsBefore);
    EXPECT_EQ(title(view.webView()), "answered lamp");
    const auto typed = evaluate(view.webView(), "document.getElementById('text').value");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return typed->done; }));
    EXPECT_EQ(typed->value, "a draft");
    EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);
    DownloadFolder::temporary().remove(reports.downloads.back().file()->file());
}

// A page's first load waits for its ticket; the web process it will run in
// starts as soon as the view is in sight, and the page then runs there. A
// view out of sight starts nothing before its own load.
TEST_F(OwnerWebViewTest, AViewInSightStartsItsWebProcessWhileItsTicketIsOnItsWay) {
    auto held = std::make_shared<HeldTickets>(owner_.session);
    struct Release {
        std::shared_ptr<HeldTickets> held;
        ~Release() { held->release(); }
    } releaseAtEnd{held};
    Reports hiddenReports, reports;
    auto made = [&](Reports& into) {
        OwnerWebViewFields fields(HomeDocument::remote(ownerPage("/")), owner_.policy(), WebSessionOpener(held));
        fields.onStateChange = [&into](HomeLoadState state) { into.states.push_back(state); };
        fields.ownsCookieStore = true;
        return fields;
    };
    views_.push_back(std::make_unique<OwnerWebView>(made(hiddenReports), options()));
    OwnerWebView& view = show(made(reports));

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return held->asked() == 2; }));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return webProcesses() > 0; }))
        << "no web process while the ticket is on its way";
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(500));
    const std::set<pid_t> early = startedWebProcesses();
    EXPECT_EQ(early.size(), 1u) << "the view out of sight started one too";
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::redeemEndpoint), 0u);

    views_.erase(views_.begin());
    held->release();
    ASSERT_TRUE(showsPage(view, reports, "Home"));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(startedWebProcesses(), early) << "the page ran in a process of its own";
    // The closed view's request too has its answer: no request outlives the test.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return held->answered() == 2; }));
}

// A view with a store of its own (a computer page) closed while its ticket
// is on its way: the ticket's answer is then the store's last holder, and
// WebKit aborts when a store goes on any thread but the main one. Many
// rounds, as the answer's end and the worker's race.
TEST_F(OwnerWebViewTest, AViewWithAStoreOfItsOwnClosedWhileItsTicketIsHeldEndsCleanly) {
    for (int round = 0; round < 10; ++round) {
        auto held = std::make_shared<HeldTickets>(owner_.session);
        struct Release {
            std::shared_ptr<HeldTickets> held;
            ~Release() { held->release(); }
        } releaseAtEnd{held};
        OwnerWebViewFields fields(HomeDocument::remote(ownerPage("/")), owner_.policy(), WebSessionOpener(held));
        fields.onStateChange = [](HomeLoadState) {};
        fields.ownsCookieStore = true;
        show(fields);
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return held->asked() == 1; })) << "round " << round;

        views_.clear();
        held->release();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return held->answered() == 1; })) << "round " << round;
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; })) << "round " << round;
        MainLoopPump::runPending();
    }
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::redeemEndpoint), 0u) << "a closed view redeemed its ticket";
}

TEST_F(OwnerWebViewTest, AStoreHoldingTheSessionCookieLoadsThePageAtOnce) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/pages/direct")), reports);
    made.websiteDataStore = store;
    OwnerWebView& view = show(made);
    ASSERT_TRUE(showsPage(view, reports, "direct"));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(RecordedRequest::paths(owner_.computer.requests()), std::vector<std::string>{"GET /pages/direct"});
}

TEST_F(OwnerWebViewTest, HomeRedirectedToTheComputerLoginReopensTheSessionWithoutShowingTheLogin) {
    Reports reports;
    // Loaded directly, without the exchange: the computer finds no session.
    auto made = fields(HomeDocument::page(ownerPage("/")), reports);
    made.ownsCookieStore = true;
    OwnerWebView& view = show(made);
    ASSERT_TRUE(showsPage(view, reports, "Home"));
    EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);
    EXPECT_EQ(RecordedRequest::paths(owner_.computer.requests()),
              (std::vector<std::string>{"GET /", "POST /_system/device/web-session",
                                        "GET /_system/device/web-session", "GET /"}));
    EXPECT_EQ(owner_.computer.requests()[0].answeredStatus, 302);
    EXPECT_EQ(owner_.control.requestCount(FakeControlOrigin::computerLoginEndpoint), 0u);
    EXPECT_EQ(owner_.control.requests().size(), 0u);
}

// ---- The navigation policy through WebKit's decisions

TEST_F(OwnerWebViewTest, LinksOfAPageAreJudgedAsTheirKindAsks) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/pages/links")), reports);
    made.websiteDataStore = store;
    made.onDownload = [&](DownloadEvent event) { reports.downloads.push_back(event); };
    OwnerWebView& view = show(made);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports) && !webkit_web_view_is_loading(view.webView()); }));
    ASSERT_EQ(reports.states.back(), HomeLoadState::loaded);
    const auto foreignURL = owner_.computer.foreignSite().url("/page");

    // A person's click on a link to another site: the default browser, and
    // the site hears nothing from the view.
    runScript(view.webView(), "document.getElementById('foreign').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !openedInBrowser_.empty(); }));
    EXPECT_EQ(openedInBrowser_, std::vector<std::string>{foreignURL});
    EXPECT_EQ(owner_.computer.foreignSite().totalRequests(), 0u);
    EXPECT_NE(std::string(webkit_web_view_get_uri(view.webView())).find("/pages/links"), std::string::npos);

    // A link that asks for a new window loads in this view.
    runScript(view.webView(), "document.getElementById('blank').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return title(view.webView()) == "blank-target"; }));
    webkit_web_view_go_back(view.webView());
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return title(view.webView()) == "links" && !webkit_web_view_is_loading(view.webView());
    }));

    // An attachment from the computer is downloaded into a folder of its own
    // in the private downloads folder, where it waits for the owner to save
    // it: WebKit's partial file is gone, nothing reaches ~/Downloads and the
    // page stays.
    runScript(view.webView(), "document.getElementById('attachment').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return !reports.downloads.empty() && reports.downloads.back().kind() != DownloadEvent::Case::saving;
    }));
    ASSERT_EQ(reports.downloads.size(), 2u) << ::testing::PrintToString(reports.downloads);
    EXPECT_EQ(reports.downloads[0], DownloadEvent::saving("report.pdf"));
    ASSERT_NE(reports.downloads[1].file(), nullptr) << reports.downloads[1];
    const std::filesystem::path arrived = reports.downloads[1].file()->file();
    EXPECT_EQ(arrived.parent_path().parent_path(), DownloadFolder::temporary().root());
    EXPECT_EQ(DownloadTestFolder::read(arrived), FakeComputer::attachmentBytes());
    EXPECT_EQ(DownloadTestFolder::filesIn(DownloadFolder::temporary().root()), 1u);
    EXPECT_EQ(DownloadTestFolder::filesIn(std::filesystem::path(g_get_home_dir()) / "Downloads"), 0u);
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::attachmentEndpoint), 1u);
    EXPECT_EQ(title(view.webView()), "links");
    EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);
    // What the page screen does once the owner has answered the save panel.
    DownloadFolder::temporary().remove(arrived);
    EXPECT_EQ(DownloadTestFolder::filesIn(DownloadFolder::temporary().root()), 0u);

    // A script that navigates the main frame elsewhere is judged as a sub
    // frame until its answer arrives: the site receives that one request,
    // its page is never shown and no browser opens.
    runScript(view.webView(), "window.location.href = '" + foreignURL + "';");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return owner_.computer.foreignSite().totalRequests() == 1; }));
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(title(view.webView()), "links");
    EXPECT_EQ(openedInBrowser_.size(), 1u);
    EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);

    // The control origin's sign-out page signs the owner out, unvisited.
    runScript(view.webView(), "document.getElementById('logout').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !reports.sessionEnds.empty(); }));
    EXPECT_EQ(reports.sessionEnds, std::vector{WebSessionEnd::ownerSignedOut});
    EXPECT_EQ(owner_.control.requestCount(FakeControlOrigin::logoutEndpoint), 0u);
}

// A redirect is judged by the address it comes from, not by the page shown:
// a Thing that sends a click on the computer's page on to the control
// origin's sign-out page signs nothing out, and that page opens in the
// browser; the computer's own page sending it there signs the owner out.
TEST_F(OwnerWebViewTest, ARedirectToTheSignOutPageSignsOutOnlyWhenItComesFromTheComputer) {
    struct Row {
        const char* name;
        std::vector<const char*> hops;  // whose pages the click passes through, in order
        bool signsOut;
    };
    const Row rows[] = {
        {"from a Thing", {boxThingHost}, false},
        {"from the computer", {boxHost}, true},
        {"from a Thing the computer sent the click to", {boxHost, boxThingHost}, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = std::to_string(++index);
        openedInBrowser_.clear();
        Reports reports;
        auto made = boxFields(HomeDocument::remote(boxPage(boxHost, "/pages/start" + id)), reports);
        made.websiteDataStore = boxStore();
        OwnerWebView& view = show(made);
        ASSERT_TRUE(showsPage(view, reports, "start" + id));
        for (std::size_t hop = 0; hop < row.hops.size(); ++hop) {
            const std::string next = hop + 1 < row.hops.size()
                                         ? boxPage(row.hops[hop + 1], "/pages/moved" + id + "-" + std::to_string(hop + 1)).text()
                                         : owner_.control.url("/logout");
            owner_.computer.enqueue(FakeComputer::pageEndpoint, FakeAnswer::empty(302).withHeader("Location", next));
        }

        runScript(view.webView(), "const a = document.createElement('a'); a.href = '" +
                                      boxPage(row.hops.front(), "/pages/moved" + id + "-0").text() +
                                      "'; document.body.append(a); a.click();");
        ASSERT_TRUE(
            MainLoopPump::runUntil([&] { return owner_.computer.pendingAnswers(FakeComputer::pageEndpoint) == 0; }));
        if (row.signsOut) {
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return !reports.sessionEnds.empty(); }));
            EXPECT_EQ(reports.sessionEnds, std::vector{WebSessionEnd::ownerSignedOut});
            EXPECT_TRUE(openedInBrowser_.empty());
        } else {
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return !openedInBrowser_.empty(); }));
            EXPECT_EQ(openedInBrowser_, std::vector<std::string>{owner_.control.url("/logout")});
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return !webkit_web_view_is_loading(view.webView()); }));
            EXPECT_TRUE(reports.sessionEnds.empty());
            EXPECT_EQ(title(view.webView()), "start" + id);
        }
        EXPECT_EQ(owner_.control.requestCount(FakeControlOrigin::logoutEndpoint), 0u);
    }
}

TEST_F(OwnerWebViewTest, AnHttpsFrameFromAnotherSiteLoadsAndAPlainHttpFrameDoesNot) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/pages/frames")), reports);
    made.websiteDataStore = store;
    OwnerWebView& view = show(made);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports) && !webkit_web_view_is_loading(view.webView()); }));
    EXPECT_EQ(reports.states.back(), HomeLoadState::loaded);
    EXPECT_EQ(owner_.computer.foreignSite().requestCount(FakeForeignSite::frameEndpoint), 1u);
    EXPECT_TRUE(owner_.computer.foreignSite().plain().requests().empty());
    // The page itself stays.
    EXPECT_NE(std::string(webkit_web_view_get_uri(view.webView())).find("/pages/frames"), std::string::npos);
}

// ---- Load states against real WebKit

struct LoadCase {
    const char* name;
    // Prepares the computer and returns the document to open.
    std::function<HomeDocument(FakeComputer&)> prepare;
    bool withSessionCookie;
    HomeLoadState expected;
};

TEST_F(OwnerWebViewTest, FirstLoadsThatCannotShowTheirPageFail) {
    const LoadCase cases[] = {
        {"redirected to another site",
         [](FakeComputer& computer) {
             computer.enqueue(FakeComputer::pageEndpoint,
                              FakeAnswer::empty(302).withHeader("Location", computer.foreignSite().url("/page")));
             return HomeDocument::page(*Url::parse(computer.url("/pages/away")));
         },
         true, HomeLoadState::failed},
        {"an attachment",
         [](FakeComputer& computer) {
             return HomeDocument::page(*Url::parse(computer.url(FakeComputer::attachmentPath)));
         },
         true, HomeLoadState::failed},
        {"a third reopening within 30 seconds",
         [](FakeComputer& computer) {
             // Redemptions that set no session: Home sends the view back to
             // the sign-in each time.
             for (int i = 0; i < 3; ++i)
                 computer.enqueue(FakeComputer::redeemEndpoint, FakeAnswer::empty(303).withHeader("Location", "/"));
             return HomeDocument::page(*Url::parse(computer.url("/")));
         },
         false, HomeLoadState::failed},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        owner_.computer.clearRequests();
        auto store = WebKitDataStore::ephemeral();
        if (each.withSessionCookie) addSessionCookie(store);
        Reports reports;
        auto made = fields(each.prepare(owner_.computer), reports);
        made.websiteDataStore = store;
        made.onDownload = [&](DownloadEvent event) { reports.downloads.push_back(event); };
        OwnerWebView& view = show(made);
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports); }))
            << ::testing::PrintToString(RecordedRequest::paths(owner_.computer.requests()));
        // Nothing arrives after the failure.
        MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(reports.states.back(), each.expected) << ::testing::PrintToString(RecordedRequest::paths(owner_.computer.requests()));
        // Once failed, the view never reports loading or loaded again.
        const auto failure = std::ranges::find(reports.states, HomeLoadState::failed);
        EXPECT_TRUE(std::all_of(failure, reports.states.end(),
                                [](HomeLoadState state) { return state == HomeLoadState::failed; }));
        EXPECT_FALSE(webkit_web_view_is_loading(view.webView()));
        EXPECT_EQ(owner_.computer.foreignSite().totalRequests(), 0u);
        EXPECT_EQ(owner_.control.requests().size(), 0u);
        EXPECT_EQ(DownloadTestFolder::filesIn(std::filesystem::path(g_get_home_dir()) / "Downloads"), 0u);
        views_.clear();
    }
    // The third case asked for two tickets, not three.
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::redeemEndpoint), 2u);
}

TEST_F(OwnerWebViewTest, APageTheComputerHoldsBackPastTheLoadLimitIsStoppedAndFails) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    owner_.computer.enqueue(FakeComputer::pageEndpoint,
                      FakeAnswer::text(200, "<!DOCTYPE html><title>late</title>", "text/html; charset=utf-8")
                          .after(std::chrono::seconds(10)));
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/pages/held")), reports);
    made.websiteDataStore = store;
    auto shortLimit = options();
    shortLimit.loadLimit = std::chrono::milliseconds(1500);
    OwnerWebView& view = show(made, std::move(shortLimit));

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports); }));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::failed}));
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::pageEndpoint), 1u);
    // The view stopped waiting: it loads nothing and reports nothing more.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !webkit_web_view_is_loading(view.webView()); }));
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reports.states.back(), HomeLoadState::failed);
    EXPECT_EQ(reports.states.size(), 2u);
    EXPECT_NE(title(view.webView()), "late");
}

TEST_F(OwnerWebViewTest, APageThatHasArrivedIsShownWhenOneImageIsHeldPastTheLoadLimit) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    constexpr std::chrono::milliseconds limit{2000};
    // The page comes at once; its one image only once the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    owner_.computer.enqueue(FakeComputer::imageEndpoint, [released](const RecordedRequest&) {
        released.wait_for(std::chrono::seconds(60));
        return FakeComputerPages::imageAnswer();
    });
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage(FakeComputer::picturedPath)), reports);
    made.websiteDataStore = store;
    auto shortLimit = options();
    shortLimit.loadLimit = limit;
    OwnerWebView& view = show(made, std::move(shortLimit));

    // Nothing more arrives for the limit, counted from when the page had
    // arrived: the load ends as if the image had timed out, and the page
    // stays, reported loaded, never failed.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports) && !webkit_web_view_is_loading(view.webView()); },
                                       limit + std::chrono::seconds(10)));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(title(view.webView()), "pictured");

    // The image's late answer changes nothing.
    release.set_value();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return owner_.computer.requests(FakeComputer::imageEndpoint).size() == 1; }));
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    EXPECT_EQ(RecordedRequest::paths(owner_.computer.requests()),
              (std::vector<std::string>{"GET /pages/pictured", "GET /images/dot.gif"}));
}

// A page of the computer whose head asks for the given stylesheet and
// script, served from "/assets/" by `answer`.
void serveAssets(FakeComputer& computer, std::function<FakeAnswer(const std::string& path)> answer) {
    computer.addEndpoint({.name = "asset",
                          .pathPattern = "/assets/[a-z.]+",
                          .methods = {"GET"},
                          .check = nullptr,
                          .respond = [answer = std::move(answer)](const RecordedRequest& request) {
                              return answer(request.path);
                          }});
}

TEST_F(OwnerWebViewTest, AStylesheetAndAHeadScriptArrivingSlowlyPastTheLoadLimitArriveWholeAndTakeEffect) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    constexpr std::chrono::milliseconds limit{2500};
    // A slow link: the page at once, then its stylesheet (60 KB) and head
    // script in pieces 1.2 s apart, each well past the limit in all. What
    // takes effect stands at their ends.
    const std::string padding(60'000, 'x');
    serveAssets(owner_.computer, [&padding](const std::string& path) {
        if (path == "/assets/slow.css")
            return FakeAnswer::text(200, "/*" + padding + "*/\n#title { color: rgb(0, 128, 0); }\n", "text/css")
                .inPieces(8, std::chrono::milliseconds(1200));
        return FakeAnswer::text(200, "//" + padding.substr(0, 20'000) + "\nwindow.slowScript = 'ran';\n",
                                "text/javascript")
            .inPieces(6, std::chrono::milliseconds(1200));
    });
    owner_.computer.enqueue(FakeComputer::pageEndpoint,
                            FakeAnswer::text(200,
                                             "<!DOCTYPE html><html><head><title>styled</title>"
                                             "<link rel=\"stylesheet\" href=\"/assets/slow.css\">"
                                             "<script src=\"/assets/slow.js\"></script></head>"
                                             "<body><h1 id=\"title\">styled</h1></body></html>",
                                             "text/html; charset=utf-8"));
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/pages/styled")), reports);
    made.websiteDataStore = store;
    auto shortLimit = options();
    shortLimit.loadLimit = limit;
    OwnerWebView& view = show(made, std::move(shortLimit));

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports) && !webkit_web_view_is_loading(view.webView()); },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::loaded}));
    const auto effect = evaluate(view.webView(),
                                 "getComputedStyle(document.getElementById('title')).color + ' ' + window.slowScript");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return effect->done; }));
    EXPECT_EQ(effect->value, std::optional<std::string>("rgb(0, 128, 0) ran"));
    EXPECT_EQ(owner_.computer.requests("asset").size(), 2u);
}

TEST_F(OwnerWebViewTest, ADocumentThatStallsAfterItsFirstPartFailsAtTheLoadLimit) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    constexpr std::chrono::milliseconds limit{2000};
    // The head and a first paragraph (enough for the page to commit), then
    // the rest only long after the limit.
    const std::string first = "<!DOCTYPE html><html><head><title>half</title></head><body><p id=\"first\">" +
                              std::string(2000, '.') + "</p>";
    owner_.computer.enqueue(
        FakeComputer::pageEndpoint,
        FakeAnswer::text(200, first + "<p id=\"rest\">rest</p></body></html>", "text/html; charset=utf-8")
            .heldAfter(first.size(), std::chrono::seconds(8)));
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/pages/half")), reports);
    made.websiteDataStore = store;
    std::vector<std::optional<Url>> pages;
    made.onPageChange = [&pages](const std::optional<Url>& page) { pages.push_back(page); };
    auto shortLimit = options();
    shortLimit.loadLimit = limit;
    OwnerWebView& view = show(made, std::move(shortLimit));

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return settled(reports); }, std::chrono::seconds(30)));
    EXPECT_EQ(pages.size(), 1u) << "the page had committed";
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::failed}));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !webkit_web_view_is_loading(view.webView()); }));
    // The rest, once it is due, changes nothing.
    MainLoopPump::runUntil([] { return false; }, std::chrono::seconds(8));
    EXPECT_EQ(reports.states, (std::vector{HomeLoadState::loading, HomeLoadState::failed}));
    const auto rest = evaluate(view.webView(), "String(document.getElementById('rest'))");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return rest->done; }));
    EXPECT_EQ(rest->value, std::optional<std::string>("null"));
}

TEST_F(OwnerWebViewTest, AnEndedWebProcessReloadsThePageOnce) {
    auto store = WebKitDataStore::ephemeral();
    addSessionCookie(store);
    Reports reports;
    auto made = fields(HomeDocument::remote(ownerPage("/")), reports);
    made.websiteDataStore = store;
    OwnerWebView& view = show(made);
    ASSERT_TRUE(showsPage(view, reports, "Home"));
    reports.states.clear();

    webkit_web_view_terminate_web_process(view.webView());
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return owner_.computer.requestCount(FakeComputer::homeEndpoint) == 2 && !reports.states.empty() &&
               title(view.webView()) == "Home";
    }));
    EXPECT_EQ(reports.states, std::vector{HomeLoadState::loaded});

    // A second end within 30 seconds fails instead.
    webkit_web_view_terminate_web_process(view.webView());
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return reports.states.size() == 2; }));
    EXPECT_EQ(reports.states.back(), HomeLoadState::failed);
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::homeEndpoint), 2u);
}

}  // namespace
