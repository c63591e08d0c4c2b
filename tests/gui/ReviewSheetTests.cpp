/*
 * Runs SystemReviewBrowser against a local HTTPS server and checks how a review opens, what its
 * pages may do and how it ends. The fixture serves three small pages and supplies an owner check
 * that agrees by itself, so open() leads to a sheet without a person. A review's end arrives
 * through the callback given to open(), which the tests count, and session() is null once it has
 * come. Sheets, pages and ends all arrive on later turns of the main loop, so the tests pump it
 * until a condition holds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "VelmoraApp/ui/sheets/SystemReviewBrowser.h"
#include "tests/gui/WebSheetTesting.h"
#include "tests/support/FakeHttpsServer.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
using namespace velmora::sheettest;

namespace {

// The two links take different ways out of a page: "details" asks for a new window through its
// target, while "done" leads to a scheme of the application's own that no server answers. The
// tests recognise a loaded page by the title passed here, so each endpoint has a different one.
FakeAnswer page(const std::string& title, const std::string& heading) {
    return FakeAnswer::text(200,
                            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head>\n<body><h1>" + heading +
                                "</h1>\n"
                                "<p><a id=\"details\" target=\"_blank\" href=\"/review/details\">Details</a></p>\n"
                                "<p><a id=\"done\" href=\"velmora-review-closed:done\">Done</a></p>\n"
                                "</body></html>\n",
                            "text/html; charset=utf-8");
}

// The computer's review page, and a browser whose owner check answers as
// the test says.
class ReviewSheet : public testing::Test {
protected:
    // Puts a window on screen and registers the three pages before a test opens anything, so that
    // a review finds both the application's window and its answers in place.
    void SetUp() override {
        app_ = GtkTestApplication::get();
        ASSERT_TRUE(app_);
        anchor_ = std::make_unique<Gtk::Window>();
        app_->add_window(*anchor_);
        anchor_->present();
        server_.addEndpoint({
            .name = "review",
            .pathPattern = "/review",
            .methods = {"GET"},
            .check = nullptr,
            .respond = [](const RecordedRequest&) { return page("Review", "Clients that ask to connect"); },
        });
        server_.addEndpoint({
            .name = "signed-in",
            .pathPattern = "/signed-in",
            .methods = {"GET"},
            .check = nullptr,
            .respond =
                [](const RecordedRequest&) {
                    // Path=/ makes the cookie apply to /review although /signed-in sets it, and
                    // Secure fits because the server speaks HTTPS. Max-Age=600 keeps it for ten
                    // minutes instead of tying it to one browser session.
                    return page("Signed in", "Welcome").withHeader("Set-Cookie",
                                                                   "owner=present; Secure; HttpOnly; Path=/; Max-Age=600");
                },
        });
        server_.addEndpoint({
            .name = "details",
            .pathPattern = "/review/details",
            .methods = {"GET"},
            .check = nullptr,
            .respond = [](const RecordedRequest&) { return page("Details", "One client"); },
        });
    }

    // Pending callbacks run first, while the anchor and the fixture's counters they may touch
    // still exist.
    void TearDown() override {
        MainLoopPump::runPending();
        if (anchor_) anchor_->destroy();
    }

    Url reviewAddress() const { return *Url::parse(server_.url("/review")); }

    // Opens a confirmed review and waits for its page.
    WebAuthenticationSheet* openConfirmedReview() {
        browser_.open(reviewAddress(), [this](OwnerConfirmation) { ++ended_; });
        // The session is asked for again on every turn, since the sheet may not exist yet when
        // open() returns. If the page never shows, the result is null, so callers assert on it
        // before using the sheet.
        const bool shown = MainLoopPump::runUntil([&] { return showsPage(browser_.session(), "Review"); });
        return shown ? browser_.session() : nullptr;
    }

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::Window> anchor_;
    // Declared before browser_ and therefore destroyed after it, so the server outlives any sheet
    // still loading from it. Its certificate is the one browser_ is told to trust below.
    FakeHttpsServer server_{TestCertificates::shared().computer(), serverHost};
    int confirmations_ = 0;
    // The owner check replies before it returns and always confirms. Counting the calls lets a
    // test tell whether the owner was asked, and how often.
    SystemReviewBrowser browser_{[this](auto reply) {
                                     ++confirmations_;
                                     reply(OwnerConfirmation::confirmed);
                                 },
                                 trusting(TestCertificates::shared().computer())};
    int ended_ = 0;
};

TEST_F(ReviewSheet, TheReviewPageEndsItThroughItsScheme) {
    WebAuthenticationSheet* sheet = openConfirmedReview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(confirmations_, 1);
    EXPECT_EQ(sheet->shownHost(), serverHost);
    auto picture = pictureOfPage(*sheet);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / "review-sheet.png"));

    // A page meant for a new window opens in the sheet itself.
    const auto toplevels = Gtk::Window::list_toplevels().size();
    // A click on a link with target "_blank" normally asks the web view for another window. The
    // same sheet and an unchanged number of toplevels show that none was made.
    runScript(sheet, "document.getElementById('details').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(browser_.session(), "Details"); }));
    EXPECT_EQ(browser_.session(), sheet);
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), toplevels);
    EXPECT_EQ(ended_, 0);

    runScript(sheet, "document.getElementById('done').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended_ > 0; }));
    EXPECT_EQ(browser_.session(), nullptr);
    // One more round of the main loop gives a second, late end the chance to arrive, which the
    // exact count below would then catch.
    MainLoopPump::runPending();
    EXPECT_EQ(ended_, 1);
    // One request for each page: neither the new-window link nor the closing link loaded anything
    // twice.
    EXPECT_EQ(server_.requestCount("review"), 1u);
    EXPECT_EQ(server_.requestCount("details"), 1u);
}

// Here no page takes part in the ending: closing the sheet directly has to reach the same
// callback, and only once.
TEST_F(ReviewSheet, ClosingTheSheetEndsTheReview) {
    WebAuthenticationSheet* sheet = openConfirmedReview();
    ASSERT_NE(sheet, nullptr);
    sheet->close();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended_ > 0; }));
    EXPECT_EQ(browser_.session(), nullptr);
    MainLoopPump::runPending();
    EXPECT_EQ(ended_, 1);
}

// Two reviews run one after the other, so ended_ goes from 0 to 1 when the first sheet closes and
// to 2 after the second. The cookie set in the first sheet has to come back with the second
// sheet's request; its header carries just the name and value, without the attributes.
TEST_F(ReviewSheet, SheetsShareTheirCookies) {
    browser_.open(*Url::parse(server_.url("/signed-in")), [this](OwnerConfirmation) { ++ended_; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsPage(browser_.session(), "Signed in"); }));
    browser_.session()->close();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended_ == 1; }));

    ASSERT_NE(openConfirmedReview(), nullptr);
    const auto requests = server_.requests("review");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Cookie"), "owner=present");
    browser_.session()->close();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended_ == 2; }));
}

TEST_F(ReviewSheet, WithoutPolkitNoSheetOpensAndTheReviewSaysWhy) {
    // No system bus at all, so no polkit authority: the owner could not be
    // asked, which the review's end says.
    const auto noBus = std::filesystem::temp_directory_path() / "no-system-bus";
    // Set before the browser is made, so that its owner check finds this address. This browser is
    // built without arguments, unlike the fixture's, whose check would confirm without asking any
    // bus.
    ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + noBus.string()).c_str(), 1), 0);
    SystemReviewBrowser browser;
    bool sawSheet = false;
    int ended = 0;
    std::optional<OwnerConfirmation> answer;
    browser.open(reviewAddress(), [&](OwnerConfirmation given) {
        ++ended;
        answer = given;
    });
    EXPECT_EQ(ended, 0);  // never inside open()
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        // Remembers a sheet seen on any turn. Looking only at the end would miss one that opened
        // and closed again before the callback came.
        sawSheet = sawSheet || browser.session() != nullptr;
        return ended > 0;
    }));
    MainLoopPump::runPending();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(answer, OwnerConfirmation::noPolkit);
    EXPECT_FALSE(sawSheet);
    EXPECT_EQ(server_.requestCount("review"), 0u);
}

// The owner check still runs once for such an address, but no sheet is left and the callback
// reports the end as for any other review.
TEST_F(ReviewSheet, AnAddressThatIsNotHttpsEndsTheReviewAtOnce) {
    browser_.open(*Url::parse("http://localhost/review"), [this](OwnerConfirmation) { ++ended_; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return ended_ > 0; }));
    EXPECT_EQ(confirmations_, 1);
    EXPECT_EQ(browser_.session(), nullptr);
}

}  // namespace
