// The sharing sheet against the fake computer: the panel opens on the data
// store of the page it was opened from, the visit ends as the panel moves
// on, and the failure view offers to try again or close.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/sheets/SharingSheet.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/AccessibleControls.h"
#include "tests/gui/PageScreenTesting.h"
#include "tests/support/WindowTest.h"

using namespace velmora;
using velmora::findNamed;
using velmora::pagetest::showing;

namespace {

// Saves a picture of the sheet once something is painted below its header
// bar: the web process paints its page a little after the load has finished.
void savePictureOfContent(Gtk::Widget& sheet, const std::string& name) {
    // Lives outside the wait so that the last picture taken is still saved when the wait times
    // out, which shows what the sheet looked like instead.
    std::optional<WidgetSnapshot> picture;
    EXPECT_TRUE(MainLoopPump::runUntil([&] {
        picture = WidgetSnapshot::take(sheet);
        if (!picture) return false;
        // The reference colour comes from the middle of the sheet, 20 pixels above its bottom
        // edge. One pixel further than 40 from it counts as content. In a picture 600 high, rows
        // 70 to 298 are scanned, every second one.
        const auto background = picture->pixel(picture->width() / 2, picture->height() - 20).rgb();
        for (int y = 70; y < picture->height() / 2; y += 2)
            for (int x = 20; x < picture->width() - 20; x += 2)
                if (!WidgetSnapshot::near(picture->pixel(x, y).rgb(), background, 40)) return true;
        return false;
    }));
    if (picture) {
        EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / name));
    }
}

// Holds one sheet at a time and records what it reports: exits and session ends land in two
// vectors, in the order of their callbacks.
class SharingSheetTest : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    }

    void TearDown() override {
        // The sheet is transient for the base class's window, so it goes before the base class
        // tears down. It is null when a test has already taken it away.
        if (sheet_) sheet_->destroy();
        sheet_.reset();
        WindowTest::TearDown();
    }

    // The sharing address of a Thing page of the computer.
    Url sharingLink() const {
        const auto thing = *Url::parse("https://a1.localhost:" + std::to_string(owner_.computer.port()) + "/notes");
        return *owner_.policy().sharingAddress(thing);
    }

    SharingSheet& open(std::shared_ptr<WebViewDataStore> store) {
        // The callbacks hold the fixture's address and append to its vectors, so the sheet must
        // not outlive the fixture. Nothing here waits: the caller gets a sheet that is still
        // loading.
        sheet_ = std::make_unique<SharingSheet>(
            sharingLink(), owner_.policy(), owner_.opener(), std::move(store),
            [this](WebSessionEnd end) { sessionEnds_.push_back(end); },
            [this](const SharingPanelExit& exit) { exits_.push_back(exit); },
            SignedInOwner::webViewOptions());
        sheet_->set_transient_for(*window_);
        sheet_->present();
        return *sheet_;
    }

    bool settlesIn(HomeLoadState state) {
        return MainLoopPump::runUntil([&] {
            // Both have to agree: the sheet's state says which outcome was reached, and WebKit
            // says that no load is still running behind it.
            return sheet_->state().loadState() == state && !webkit_web_view_is_loading(sheet_->webView().webView());
        });
    }

    // Issues a web session at the fake computer and puts its cookie, good for an hour, into a new
    // in-memory store, so that a sheet opened on it is signed in already.
    std::shared_ptr<WebKitDataStore> storeWithSession() {
        auto store = WebKitDataStore::ephemeral();
        ExchangeCookie cookie;
        cookie.name = std::string(WebSessionExchange::sessionCookieName);
        cookie.value = owner_.computer.issueWebSession();
        cookie.domain = "localhost";
        cookie.expires = Date{Date::now().secondsSince1970 + 3600};
        // Empty means that no answer has come yet, and false that the cookie was refused. The wait
        // ends on either answer, and only true passes the check after it.
        std::optional<bool> stored;
        store->addCookie(cookie, [&](bool done) { stored = done; });
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return stored.has_value(); }));
        EXPECT_TRUE(stored.value_or(false));
        return store;
    }

    // Lets the page itself move on, as a link in it would. The path is put between single quotes
    // in the script, so it must contain none. The call returns at once, so callers wait for the
    // outcome.
    void navigate(const std::string& path) {
        const std::string script = "location.href = '" + path + "';";
        webkit_web_view_evaluate_javascript(sheet_->webView().webView(), script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    SignedInOwner owner_;
    // TearDown resets this by hand: left to the destructor, the vectors below would go first,
    // while the sheet's callbacks still point at them.
    std::unique_ptr<SharingSheet> sheet_;
    std::vector<SharingPanelExit> exits_;
    std::vector<WebSessionEnd> sessionEnds_;
};

TEST_F(SharingSheetTest, ThePanelOpensOnThePagesStoreAndTheVisitEndsWhenItMovesOn) {
    auto store = storeWithSession();
    // Drops the requests made so far, so that the exact list compared below holds the sheet's own.
    owner_.computer.clearRequests();
    SharingSheet& sheet = open(store);
    EXPECT_TRUE(sheet.get_modal());
    EXPECT_EQ(sheet.get_transient_for(), window_.get());
    // The same session object, not an equal one: this is what lets the panel use the cookies of
    // the page.
    EXPECT_EQ(webkit_web_view_get_network_session(sheet.webView().webView()), store->session());
    EXPECT_TRUE(showing(findNamed(sheet, SharingSheet::progressIdentifier))) << "busy while the panel opens";
    // Opacity hides the web view without taking it out of the layout, so it can load at its final
    // size.
    EXPECT_EQ(sheet.webView().get_opacity(), 0.0);

    ASSERT_TRUE(settlesIn(HomeLoadState::loaded));
    // The panel rides on the page's session: loaded directly, no ticket.
    EXPECT_EQ(RecordedRequest::paths(owner_.computer.requests()), std::vector<std::string>{"GET /"});
    EXPECT_EQ(webkit_web_view_get_uri(sheet.webView().webView()), sharingLink().text());
    EXPECT_TRUE(sheet.state().visit().arrived);
    EXPECT_TRUE(exits_.empty()) << "the panel itself ends nothing";
    EXPECT_EQ(sheet.webView().get_opacity(), 1.0);
    EXPECT_FALSE(showing(findNamed(sheet, SharingSheet::progressIdentifier)));
    EXPECT_FALSE(showing(findNamed(sheet, SharingSheet::failureIdentifier)));
    savePictureOfContent(sheet, "sharing-sheet.png");

    // The session ended meanwhile: the next page goes through the computer's
    // sign-in and the exchange, neither of which ends the visit; the page
    // it reaches does.
    owner_.computer.expireWebSessions();
    // The count of exchanges below starts from zero here and covers just the navigation that
    // follows.
    owner_.computer.clearRequests();
    navigate("/pages/next");
    // The exit is awaited first because the state is still loaded from the panel: settlesIn alone
    // could return before the navigation has begun.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !exits_.empty(); }));
    ASSERT_TRUE(settlesIn(HomeLoadState::loaded));
    // Comparing the whole vector also proves that the sign-in and exchange steps on the way
    // reported no exit of their own.
    EXPECT_EQ(exits_, std::vector{SharingPanelExit::went(owner_.page("/pages/next"))})
        << ::testing::PrintToString(RecordedRequest::paths(owner_.computer.requests()));
    EXPECT_EQ(owner_.computer.requestCount(FakeComputer::webSessionEndpoint), 1u);

    // Until the presenter takes it away, the sheet keeps judging: the
    // owner's root page closes the visit.
    navigate("/");
    // The first exit stays in the vector, so the second report makes two.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return exits_.size() == 2; }));
    EXPECT_EQ(exits_.back(), SharingPanelExit::closed());
    EXPECT_TRUE(sessionEnds_.empty());
}

TEST_F(SharingSheetTest, EscapeOrClosingTheWindowEndsTheVisitEvenWhileLoading) {
    SharingSheet& sheet = open(nullptr);
    EXPECT_EQ(webkit_web_view_get_network_session(sheet.webView().webView()), webkit_network_session_get_default())
        << "no store given: the default one, as the Home tab's";
    // The main loop is not run between opening the sheet and the end of this test, so the checks
    // below meet a sheet that is still loading.
    ASSERT_EQ(sheet.state().loadState(), HomeLoadState::loading);

    // Escape is bound to the sheet's close action.
    bool escapeBound = false;
    auto controllers = sheet.observe_controllers();
    for (guint i = 0; i < controllers->get_n_items(); ++i) {
        // The list holds controllers of several kinds, and the cast passes over those that hold no
        // shortcuts.
        auto shortcuts = std::dynamic_pointer_cast<Gtk::ShortcutController>(controllers->get_object(i));
        if (!shortcuts) continue;
        for (guint j = 0; j < shortcuts->get_n_items(); ++j) {
            auto shortcut = std::dynamic_pointer_cast<Gtk::Shortcut>(shortcuts->get_object(j));
            // A trigger with a modifier has a longer text, such as "<Control>Escape", and does not
            // match.
            if (shortcut && shortcut->get_trigger()->to_string() == "Escape") escapeBound = true;
        }
    }
    EXPECT_TRUE(escapeBound);
    EXPECT_TRUE(sheet.activate_action("sharing-sheet.close"));
    EXPECT_EQ(exits_, std::vector{SharingPanelExit::closed()});

    // Closing the window reports again although the action already did: the sheet does not merge
    // reports, so whoever receives them must expect more than one.
    sheet.close();
    EXPECT_EQ(exits_, (std::vector{SharingPanelExit::closed(), SharingPanelExit::closed()}));
    EXPECT_TRUE(sheet.get_visible()) << "the presenter takes the sheet away, not the sheet itself";
}

TEST_F(SharingSheetTest, APanelThatDidNotOpenOffersTryAgainAndClose) {
    struct Case {
        const char* name;
        FakeComputer::Fault fault;
        HomeLoadState state;
    };
    const Case cases[] = {
        {"the computer did not answer", FakeComputer::Fault::serverError, HomeLoadState::failed},
        {"web sessions are not offered", FakeComputer::Fault::notFound, HomeLoadState::notOffered},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The vector is shared by both turns. An exit left from the first would end the second
        // turn's wait for the close button at once.
        exits_.clear();
        // Queued before the sheet opens, since its first ticket request is to meet this fault.
        owner_.computer.enqueue(FakeComputer::webSessionEndpoint, FakeComputer::fault(each.fault));
        // A store without a session: the panel needs a ticket, which fails.
        SharingSheet& sheet = open(WebKitDataStore::ephemeral());
        ASSERT_TRUE(settlesIn(each.state));
        Gtk::Widget* failure = findNamed(sheet, SharingSheet::failureIdentifier);
        ASSERT_TRUE(showing(failure));
        EXPECT_EQ(sheet.webView().get_opacity(), 0.0);
        EXPECT_FALSE(showing(findNamed(sheet, SharingSheet::progressIdentifier)));
        if (each.state == HomeLoadState::failed) savePictureOfContent(sheet, "sharing-sheet-failure.png");
        EXPECT_THAT(accessible::unnamedControls(sheet), ::testing::IsEmpty());
        EXPECT_THAT(accessible::readsAsTypeName(sheet), ::testing::IsEmpty());

        // Looked up inside the failure view, so a control elsewhere in the sheet cannot stand in
        // for it.
        auto* close = dynamic_cast<Gtk::Button*>(findNamed(*failure, SharingSheet::closeIdentifier));
        ASSERT_NE(close, nullptr);
        // The click follows from the main loop and not within this call, hence the wait.
        close->activate();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return !exits_.empty(); }));
        EXPECT_EQ(exits_, std::vector{SharingPanelExit::closed()});

        // Try Again loads the panel from the start; the computer answers now.
        auto* retry = dynamic_cast<Gtk::Button*>(findNamed(*failure, SharingSheet::retryIdentifier));
        ASSERT_NE(retry, nullptr);
        retry->activate();
        // Each turn has a new sheet, so a single retry brings the generation to 1 in both. Waiting
        // for it shows that the click has been handled before the load is judged.
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return sheet.state().loadGeneration() == 1; }));
        ASSERT_TRUE(settlesIn(HomeLoadState::loaded));
        EXPECT_FALSE(showing(failure));
        EXPECT_EQ(sheet.webView().get_opacity(), 1.0);
        // Still the one exit from the close button: neither trying again nor loading the panel
        // ends the visit.
        EXPECT_EQ(exits_.size(), 1u);
        // The sheet goes before the next turn opens its own, and the pending main loop work it
        // leaves behind is run here.
        sheet_->destroy();
        sheet_.reset();
        MainLoopPump::runPending();
    }
}

}  // namespace
