// The waiting-clients banner and section over the real waiting-clients
// model, given the computer's answers directly; the review sheet is the
// test's recorder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/ui/shell/WaitingClientsNotice.h"
#include "VelmoraApp/ui/settings/WaitingClientsSection.h"
#include "tests/support/AccessibleControls.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/ScreenTest.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// A fixed starting moment for the manual clock. Expiry times are set relative to it, so the
// minutes on screen do not depend on when the test runs.
const Date start{1'800'000'000};

// A computer that answers with what the test last gave it (none at first).
class SettableWaitingClients final : public WaitingClientsProviding {
public:
    using WaitingClientsProviding::waitingClients;
    // Returns a copy made under the lock, since the model's fetches run on workers while set() is
    // called from the test thread. The origin and the stop token play no part in the answer.
    WaitingClients waitingClients(const WebOrigin&, std::stop_token) override {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    // Changes only what the next fetch returns. The model is not told, so the views stay as they
    // are until it asks again.
    void set(WaitingClients answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    std::mutex mutex_;
    // A test that never calls set() therefore sees its clients vanish at the first fetch after a
    // review, even if answer() had put some in the model.
    WaitingClients answer_ = WaitingClients::none();
};

class WaitingClientsViewsTest : public ScreenTest {
protected:
    // Builds the model first, lets its first fetch finish, and only then makes the views and shows
    // them. The views hold on to the model and read the clock, so both must exist before them.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScreenTest::SetUp());
        // The computer, the browser and the timer state are shared with the model, which lets a
        // test steer each of them while the model is using it.
        model_ = std::make_unique<WaitingClientsModel>(computer_, browser_,
                                                       clock_.clock(), std::make_unique<ManualTimer>(timer_));
        // Watching a computer that, asked again, has no clients (any more).
        model_->start(*WebOrigin::parse("https://box.example"));
        // The first fetch has to end and its result has to be delivered before a test starts.
        // Otherwise that late, empty answer could replace the clients a test has just applied.
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        notice_ = std::make_unique<WaitingClientsNotice>(*model_, clock_.clock());
        section_ = std::make_unique<WaitingClientsSection>(*model_, clock_.clock());
        // As the shell and the settings screen place them: above and below other content.
        page_.set_orientation(Gtk::Orientation::VERTICAL);
        page_.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
        above_.set_text("Page below the banner");
        // The label takes all spare height, which keeps the banner at the top and the section at
        // the bottom of the page.
        above_.set_vexpand(true);
        section_->set_margin(16);
        page_.append(*notice_);
        page_.append(above_);
        page_.append(*section_);
        ASSERT_TRUE(present(page_, {.title = "Waiting clients", .width = 480, .height = 420}));
    }

    // Takes things down in the reverse order of use: the window, then the views that refer to the
    // model, then any running fetch, and the model last.
    void TearDown() override {
        closeWindow();
        notice_.reset();
        section_.reset();
        // EXPECT rather than ASSERT, so that a fetch that does not end is reported and the model
        // is still released below.
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        model_.reset();
    }

    // The expiry is an absolute time taken from the clock now. Advancing the clock later shortens
    // what is left: 252 seconds become 192 after advance(60).
    WaitingClient client(std::int64_t id, const char* label, double secondsLeft) {
        return WaitingClient(id, label, clock_.now().adding(secondsLeft));
    }
    // Puts the clients straight into the model, going past computer_, so the next fetch replaces
    // them with whatever computer_ holds. It then waits for frames, because sizes and mapping are
    // settled only after a layout.
    void answer(std::vector<WaitingClient> clients, bool withReview) {
        model_->apply(WaitingClients(std::move(clients), withReview ? std::optional(reviewPage_) : std::nullopt));
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(page_));
    }
    // Null when the name is missing or belongs to something other than a button.
    Gtk::Button* button(const std::string& name) { return dynamic_cast<Gtk::Button*>(findNamed(page_, name)); }

    ManualClock clock_{start};
    std::shared_ptr<SettableWaitingClients> computer_ = std::make_shared<SettableWaitingClients>();
    std::shared_ptr<ManualTimer::State> timer_ = std::make_shared<ManualTimer::State>();
    std::shared_ptr<RecordingReviewBrowser> browser_ = std::make_shared<RecordingReviewBrowser>();
    Url reviewPage_ = *Url::parse("https://box.example/_system/agents/review");
    std::unique_ptr<WaitingClientsModel> model_;
    std::unique_ptr<WaitingClientsNotice> notice_;
    std::unique_ptr<WaitingClientsSection> section_;
    Gtk::Box page_;
    Gtk::Label above_;
};

TEST_F(WaitingClientsViewsTest, WithoutClientsNeitherViewTakesAnySpace) {
    EXPECT_FALSE(notice_->get_visible());
    EXPECT_FALSE(section_->get_visible());
    EXPECT_FALSE(shows(page_, "velmora-waiting-section"));
    // Heights are checked besides visibility, since an empty widget that is still shown could
    // leave a gap in the page.
    EXPECT_EQ(notice_->get_height(), 0);
    EXPECT_EQ(section_->get_height(), 0);

    answer({client(0, "Desk", 300)}, true);
    EXPECT_TRUE(shows(page_, "velmora-waiting-notice"));
    EXPECT_TRUE(shows(page_, "velmora-waiting-section"));

    // The client lapses: the model drops it and both views go.
    clock_.advance(300);
    // Moving the clock does not run the timer, so it is fired by hand. The clock stands exactly at
    // the expiry here, 300 of 300 seconds, and that already counts as lapsed.
    ASSERT_TRUE(ManualTimer::fire(*timer_));
    EXPECT_FALSE(notice_->get_visible());
    EXPECT_FALSE(section_->get_visible());
}

TEST_F(WaitingClientsViewsTest, OneClientWithAReviewShowsItsMinutesAndReviewOpensTheReview) {
    // Minutes are rounded up: 252 seconds are 4.2 minutes and read as 5. A minute later 192
    // seconds are 3.2 minutes and read as 4.
    answer({client(0, "Desk", 252)}, true);
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-title"), "Desk asks to connect");
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-subtitle"), "Expires in 5 min");
    EXPECT_EQ(labelText(page_, "velmora-waiting-section"), "Needs you");
    EXPECT_EQ(labelText(page_, "velmora-waiting-label-0"), "Desk");
    EXPECT_EQ(labelText(page_, "velmora-waiting-detail-0"), "Asks to connect \u00B7 expires in 5 min");

    // The per-minute redraw counts down.
    clock_.advance(60);
    // The views read the clock only when drawn, so each is redrawn by hand after the clock has
    // moved.
    notice_->redraw();
    section_->redraw();
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-subtitle"), "Expires in 4 min");
    EXPECT_EQ(labelText(page_, "velmora-waiting-detail-0"), "Asks to connect \u00B7 expires in 4 min");

    // While the review is open every "Review" is disabled.
    auto* bannerReview = button("velmora-waiting-notice-review");
    auto* rowReview = button("velmora-waiting-review-0");
    ASSERT_TRUE(bannerReview && rowReview);
    // Each says whom it reviews, and the row says who waits and how long.
    EXPECT_EQ(accessible::labelProperty(GTK_WIDGET(bannerReview->gobj())), "Review Desk");
    EXPECT_EQ(accessible::labelProperty(GTK_WIDGET(rowReview->gobj())), "Review Desk");
    auto* row = findNamed(page_, "velmora-waiting-row-0");
    ASSERT_NE(row, nullptr);
    const auto rowName = accessible::labelProperty(row->gobj());
    ASSERT_TRUE(rowName.has_value());
    // Only the start of the name and the unit are pinned down here; the exact wording of the time
    // is checked on the detail label above.
    EXPECT_THAT(*rowName, ::testing::StartsWith("Desk, Asks to connect"));
    EXPECT_THAT(*rowName, ::testing::HasSubstr("min"));
    EXPECT_TRUE(bannerReview->get_mapped());
    EXPECT_TRUE(rowReview->get_mapped());
    // Only the row's button is pressed, yet both buttons must go insensitive below: the open
    // review is the model's state, and banner and row both follow it.
    rowReview->activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !browser_->opened.empty(); }));
    ASSERT_EQ(browser_->opened.size(), 1u);
    EXPECT_EQ(browser_->opened[0], reviewPage_);
    EXPECT_FALSE(bannerReview->get_sensitive());
    EXPECT_FALSE(rowReview->get_sensitive());
    // A disabled button does not act; the model would refuse a second review anyway.
    model_->review();
    EXPECT_EQ(browser_->opened.size(), 1u);

    // After the review the list is fetched again: this computer has none left.
    browser_->end();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !notice_->get_visible(); }));
    EXPECT_FALSE(section_->get_visible());
}

TEST_F(WaitingClientsViewsTest, AReviewThatCouldNotAskSaysWhyUntilTheNextReview) {
    const std::vector<WaitingClient> clients{client(0, "Desk", 252)};
    // The same list goes to the computer and to the model. Every review that ends fetches again,
    // and without this the client would be gone after the first one, along with the banner under
    // test.
    computer_->set(WaitingClients(clients, reviewPage_));
    answer(clients, true);
    EXPECT_FALSE(shows(page_, "velmora-waiting-notice-problem"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-section-problem"));

    // A refusal or a dismissed dialog says nothing.
    model_->review();
    browser_->end(OwnerConfirmation::notConfirmed);
    // Waiting for the fetch and its delivery matters for the checks that follow: "no problem is
    // shown" would also hold if the result had simply not arrived yet.
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();
    EXPECT_TRUE(shows(page_, "velmora-waiting-notice"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-notice-problem"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-section-problem"));

    const std::string noAgent =
        "Velmora cannot ask for your password: no password prompt is running on this desktop. Log out and back in, "
        "then try again.";
    model_->review();
    browser_->end(OwnerConfirmation::noAgent);
    // Both views say why, and the computer, asked again, still has the client.
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return shows(page_, "velmora-waiting-notice-problem") && shows(page_, "velmora-waiting-section-problem");
    }));
    // The fetch after the review is allowed to finish before the texts are read, so the message is
    // shown to survive a fresh list and not just to flash up before it.
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(page_));
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-problem"), noAgent);
    EXPECT_EQ(labelText(page_, "velmora-waiting-section-problem"), noAgent);
    // The failed review is over, so the button works again and the person can retry.
    EXPECT_TRUE(button("velmora-waiting-notice-review")->get_sensitive());
    auto shot = WidgetSnapshot::take(page_);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "waiting-clients-review-could-not-ask.png"));

    // Each way polkit could not ask says what the person can do.
    model_->review();
    // Starting a review clears the old message at once, before its outcome is known. It also keeps
    // the next wait honest, as that would otherwise be met by the message already on screen.
    EXPECT_FALSE(shows(page_, "velmora-waiting-notice-problem"));
    browser_->end(OwnerConfirmation::actionNotInstalled);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return shows(page_, "velmora-waiting-notice-problem"); }));
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-problem"),
              "Velmora cannot ask for your password: part of Velmora is missing. Reinstall Velmora, then try again.");
    model_->review();
    browser_->end(OwnerConfirmation::noPolkit);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return shows(page_, "velmora-waiting-notice-problem"); }));
    EXPECT_EQ(labelText(page_, "velmora-waiting-section-problem"),
              "Velmora cannot ask for your password: this device has no password service (polkit). Install polkit, or "
              "ask whoever looks after this device.");

    // A review that could ask clears it.
    model_->review();
    browser_->end(OwnerConfirmation::confirmed);
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();
    // The computer still lists the client, so the banner stays and only the message goes.
    EXPECT_TRUE(shows(page_, "velmora-waiting-notice"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-notice-problem"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-section-problem"));
}

TEST_F(WaitingClientsViewsTest, SeveralClientsCountTheOthersAndRowsCarryTheClientsIDs) {
    // The IDs have gaps on purpose: with 0, 2 and 5, a row named after its position instead of its
    // ID would turn up as row 1. The subtitle speaks of the first client in the list, Desk, whose
    // 600 seconds are exactly 10 minutes and are not rounded further.
    answer({client(0, "Desk", 600), client(2, "Phone", 30), client(5, "Laptop", 90)}, true);
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-title"), "Desk and 2 other clients ask to connect");
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-subtitle"), "The first expires in 10 min");
    for (const char* id : {"0", "2", "5"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(shows(page_, std::string("velmora-waiting-row-") + id));
        EXPECT_TRUE(shows(page_, std::string("velmora-waiting-review-") + id));
    }
    EXPECT_EQ(findNamed(page_, "velmora-waiting-row-1"), nullptr);
    // Half a minute is rounded up too, so a client that is still waiting with 30 seconds left
    // reads 1 min and not 0.
    EXPECT_EQ(labelText(page_, "velmora-waiting-detail-2"), "Asks to connect \u00B7 expires in 1 min");

    // Without a review address: no "Review" anywhere, and the way to review elsewhere.
    answer({client(0, "Desk", 600), client(1, "Phone", 600)}, false);
    // With two clients one other remains, which takes the singular "client".
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-title"), "Desk and 1 other client ask to connect");
    EXPECT_EQ(labelText(page_, "velmora-waiting-notice-subtitle"),
              "Review this request on your computer in a browser");
    EXPECT_FALSE(shows(page_, "velmora-waiting-notice-review"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-review-0"));
    EXPECT_FALSE(shows(page_, "velmora-waiting-review-1"));
    EXPECT_EQ(labelText(page_, "velmora-waiting-detail-1"),
              "Asks to connect \u00B7 review it on your computer in a browser");
    // The new list replaces the old one rather than adding to it, so the row of a client that is
    // no longer listed is removed.
    EXPECT_EQ(findNamed(page_, "velmora-waiting-row-5"), nullptr);
}

TEST_F(WaitingClientsViewsTest, LabelsFromTheComputerStayPlainText) {
    // The label would be damaged if read as Pango markup: the tags would vanish from the text, and
    // the bare ampersand is not valid markup at all.
    answer({client(0, "<i>Desk</i> & Co", 600)}, true);
    auto* title = dynamic_cast<Gtk::Label*>(findNamed(page_, "velmora-waiting-notice-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->get_use_markup());
    EXPECT_EQ(title->get_text(), "<i>Desk</i> & Co asks to connect");
    EXPECT_EQ(labelText(page_, "velmora-waiting-label-0"), "<i>Desk</i> & Co");
}

// Banner and section read in each appearance; the pictures are kept for a person to look at.
TEST_F(WaitingClientsViewsTest, TheBannerAndSectionReadInBothAppearances) {
    // The long name tries the layout at the page's narrow width of 480, next to a name of ordinary
    // length.
    answer({client(0, "Desk in the study", 252), client(3, "A phone with a rather long name given by its owner", 900)},
           true);
    // The wrapper ends the test if the helper fails fatally, so the check for unnamed controls
    // runs only on a page that was read to the end.
    ASSERT_NO_FATAL_FAILURE(expectReadsInBothAppearances(page_, "waiting-clients", 4));
    EXPECT_THAT(accessible::unnamedControls(page_), ::testing::IsEmpty());
}

}  // namespace
