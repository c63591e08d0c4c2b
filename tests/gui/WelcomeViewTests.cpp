// The welcome screen over the real application model; only the owner
// session is the test's, so that a sign-in can be held open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/ui/welcome/WelcomeView.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/ScreenTest.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;

namespace {

// A session whose sign-in ends when the test answers it; sign-out ends at once.
class HeldSession final : public OwnerSessionProviding {
public:
    OwnerSessionState restore() override { return OwnerSessionState::signedOut(); }
    // Blocks its caller until an answer is queued or releaseAll() is called, which is why the
    // tests can go on pumping the main loop while a sign-in is open. A call takes one answer from
    // the front of the queue, so answers go out in the order the test gave them, and one queued
    // early is taken without waiting.
    std::expected<Computer, SignInFailure> signIn() override {
        std::unique_lock lock(mutex_);
        // Counted before the wait. signIns() needs the same mutex, so a test that reads the new
        // count knows that this call is already waiting or has got its answer.
        ++signIns_;
        changed_.wait(lock, [&] { return released_ || !answers_.empty(); });
        // Reached with an empty queue only after releaseAll(). An answer still queued at that
        // point wins over the release.
        if (answers_.empty()) return std::unexpected(SignInFailure::cancelled);
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    // Calls the callback before returning, on the caller's own thread; an empty callback is
    // skipped, since calling it would throw.
    std::expected<void, SignOutFailure> signOut(KeyringUnlock, const SignOutProceeding& proceeding) override {
        if (proceeding) proceeding(std::nullopt);
        return {};
    }
    std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string&) override {
        return std::unexpected(WebSessionFailure::signedOut);
    }

    void answer(std::expected<Computer, SignInFailure> result) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(result));
        changed_.notify_all();
    }
    // Lasts for the rest of the session's life: nothing sets released_ back, so a later signIn()
    // with no queued answer also returns at once, as cancelled.
    void releaseAll() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int signIns() const {
        std::lock_guard lock(mutex_);
        return signIns_;
    }

private:
    // Guards the queue, the count and the flag below, which the test and the signing-in thread
    // both touch. It is mutable so that the const signIns() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::expected<Computer, SignInFailure>> answers_;
    int signIns_ = 0;
    bool released_ = false;
};

// Drops the confirmation callback without calling it, so a review opened through it gets no
// decision from the owner.
class NoReviews final : public ReviewBrowsing {
public:
    void open(const Url&, std::move_only_function<void(OwnerConfirmation)>) override {}
};

const Computer box{*WebOrigin::parse("https://box.example"), "owner@example.com", Computer::Status::running};

// Joins a real AppModel to a HeldSession that the test also holds. The view is not built in SetUp
// but by show(), so a test can first set a notice, a phase or a text size and check that a new
// view picks it up.
class WelcomeViewTest : public ScreenTest {
protected:
    void SetUp() override {
        // A fatal failure in the base class ends only that function; this macro ends SetUp too,
        // before a model is built on a half-made screen.
        ASSERT_NO_FATAL_FAILURE(ScreenTest::SetUp());
        AppEnvironment environment{
            .session = session_,
            .send = std::nullopt,
            .waitingClients = std::make_shared<NoWaitingClients>(),
            .reviewBrowser = std::make_shared<NoReviews>(),
            .homeDocument = &AppEnvironment::homeDocumentFor,
            .pageDocument = &AppEnvironment::pageDocumentFor,
            .agentDocument = &AppEnvironment::agentDocumentFor,
            .appVersion = "1.0 (1)",
            .dataSourceNotice = std::nullopt,
            .controlOrigin = std::nullopt,
            .webSessionOpener = WebSessionOpener(session_),
            // Held until the test lets the sign-out finish.
            .clearWebData = [this](std::move_only_function<void()> done) { clearing_ = std::move(done); },
        };
        model_ = std::make_unique<AppModel>(std::move(environment));
        // Starts the model signed out without going through the session's restore(), so the tests
        // begin at the welcome screen.
        model_->apply(OwnerSessionState::signedOut());
    }

    // The order matters. The view holds a reference to the model, so it goes first; the model goes
    // last, after the workers have ended and their remaining work has run.
    void TearDown() override {
        closeWindow();
        view_.reset();
        // A test may end with a sign-in still held. Without this its worker would stay in signIn()
        // and the wait for zero workers below could not succeed.
        session_->releaseAll();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        // Runs what is still queued on the main loop while model_ exists.
        MainLoopPump::runPending();
        // GTK's settings belong to the display, not to the window, so a text size set by one test
        // would carry over to the next. -1 selects the default again.
        Gtk::Settings::get_default()->property_gtk_xft_dpi() = -1;
        model_.reset();
    }

    void show(int width = 520, int height = 640) {
        // Links are recorded in opened_ instead of being handed to a browser.
        view_ = std::make_unique<WelcomeView>(*model_, [this](const Url& url) { opened_.push_back(url.text()); });
        ASSERT_TRUE(present(*view_, {.title = "Welcome", .width = width, .height = height}));
    }

    // Needs show() first, as the result of the lookup is dereferenced unchecked. The button is
    // looked up afresh on each call.
    Gtk::Button& signIn() { return *dynamic_cast<Gtk::Button*>(findNamed(*view_, "velmora-sign-in")); }
    // Gives "(none)" both when the label is missing and when it exists but is not mapped, so the
    // tests need not care how the view hides it.
    std::string notice() {
        auto* label = dynamic_cast<Gtk::Label*>(findNamed(*view_, "velmora-sign-in-notice"));
        return label && label->get_mapped() ? std::string(label->get_text()) : std::string("(none)");
    }
    // Vertical centre of `widget` inside the view.
    double middleOf(const std::string& name) {
        // The bounds are computed in the view's coordinates, so centres of widgets with different
        // parents can be compared. A widget at y 100 with height 20 gives 110.
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(findNamed(*view_, name)->gobj(), GTK_WIDGET(view_->gobj()), &bounds));
        return bounds.origin.y + bounds.size.height / 2;
    }
    int naturalWidth(const std::string& name) {
        int minimum = 0, natural = 0, ignored = 0;
        // The -1 asks for the width with no height imposed. The two baseline results are not
        // wanted and share one variable.
        findNamed(*view_, name)->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        return natural;
    }

    std::shared_ptr<HeldSession> session_ = std::make_shared<HeldSession>();
    std::unique_ptr<AppModel> model_;
    // Empty until the model asks for the web data to be cleared. Calling it tells the model that
    // the clearing is done.
    std::move_only_function<void()> clearing_;
    // Declared after model_, so it is also destroyed before the model it refers to if TearDown did
    // not run.
    std::unique_ptr<WelcomeView> view_;
    std::vector<std::string> opened_;
};

TEST_F(WelcomeViewTest, SignInShowsItsProgressAndEndsInTheNoticeOfTheFailure) {
    show();
    EXPECT_EQ(signIn().get_label(), "Sign in");
    EXPECT_TRUE(signIn().get_sensitive());
    EXPECT_EQ(notice(), "(none)");

    // Cancelled: back to "Sign in" with no notice.
    signIn().activate();
    // Once the count is 1 the call is held in the session, so the label and the disabled button
    // can be checked without racing the result.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return session_->signIns() == 1; }));
    EXPECT_EQ(signIn().get_label(), "Signing in\u2026");
    EXPECT_FALSE(signIn().get_sensitive());
    session_->answer(std::unexpected(SignInFailure::cancelled));
    // The answer reaches the model through the main loop, so the loop must be pumped before the
    // button can be expected to change back.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !*model_->isSigningIn(); }));
    EXPECT_EQ(signIn().get_label(), "Sign in");
    EXPECT_TRUE(signIn().get_sensitive());
    EXPECT_EQ(notice(), "(none)");

    // A failure leaves its notice, which the next press removes at once.
    signIn().activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return session_->signIns() == 2; }));
    session_->answer(std::unexpected(SignInFailure::computerUnreachable));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !*model_->isSigningIn(); }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view_));
    EXPECT_EQ(notice(), "Your computer did not answer. Try again in a few minutes.");
    signIn().activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return session_->signIns() == 3; }));
    // The third sign-in is still unanswered here, so it is the press itself that removed the
    // notice, not a new result.
    EXPECT_EQ(notice(), "(none)");
    EXPECT_EQ(signIn().get_label(), "Signing in\u2026");

    // Success leaves the welcome phase (the root view then replaces the screen).
    session_->answer(box);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model_->phase()->isShell(); }));
}

TEST_F(WelcomeViewTest, RightAfterASignOutTheButtonWaitsUntilItHasFinished) {
    model_->apply(OwnerSessionState::signedIn(box));
    model_->signOut();
    // The welcome screen shows once the keyring has let the sign-out go on.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model_->phase()->kind() == AppPhase::Case::welcome; }));
    // Built only now, so the new view must take the running sign-out from the model's state; it
    // was not there to see it begin.
    show();
    EXPECT_EQ(signIn().get_label(), "Sign in");
    EXPECT_FALSE(signIn().get_sensitive());
    // A press on the disabled button must not reach the session. The loop is pumped so that a
    // wrongly started sign-in would have its chance to be counted.
    signIn().activate();
    MainLoopPump::runPending();
    EXPECT_EQ(session_->signIns(), 0);

    // The phase can turn to welcome before the clearing is asked for, so this needs a wait of its
    // own.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return static_cast<bool>(clearing_); }));
    auto finish = std::move(clearing_);
    finish();
    // No pumping since finish(): the model and the button must change within that call.
    ASSERT_FALSE(*model_->isSigningOut());
    EXPECT_TRUE(signIn().get_sensitive());
}

TEST_F(WelcomeViewTest, NoticesAreShownAsPlainTextAndTheLinkGoesToTheBrowser) {
    // Set before show(), so the view must read a notice that was there before it was built.
    model_->welcomeNotice().set(AppModel::WelcomeNotice::message("<b>Bold</b> & not markup"));
    show();
    auto* label = dynamic_cast<Gtk::Label*>(findNamed(*view_, "velmora-sign-in-notice"));
    ASSERT_NE(label, nullptr);
    // With markup in use, the tags would be interpreted and not appear in the text read below.
    EXPECT_FALSE(label->get_use_markup());
    EXPECT_EQ(notice(), "<b>Bold</b> & not markup");

    auto* claim = dynamic_cast<Gtk::LinkButton*>(findNamed(*view_, "velmora-welcome-claim"));
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(claim->get_child())->get_text(), "Claim yours");
    claim->activate();
    // opened_ is filled by the function given to the view in show(). The check after it allows
    // exactly one address, so a link that opened twice would fail.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !opened_.empty(); }));
    EXPECT_THAT(opened_, ::testing::ElementsAre(WelcomeView::claimAddress().text()));
}

// A screen reader hears "Sign in" and "Claim yours" by name, and with a
// notice shown, the notice as what explains the button.
TEST_F(WelcomeViewTest, TheControlsAreNamedAndTheNoticeExplainsSignIn) {
    show();
    EXPECT_THAT(accessible::unnamedControls(*view_), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*view_), ::testing::IsEmpty());
    auto* claim = findNamed(*view_, "velmora-welcome-claim");
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(accessible::roleOf(*claim), GTK_ACCESSIBLE_ROLE_LINK);
    // Checked before a notice exists, so that the relation found later is known to come from the
    // notice.
    EXPECT_FALSE(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(signIn().gobj()), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY));

    model_->welcomeNotice().set(AppModel::WelcomeNotice::message("Your computer did not answer."));
    MainLoopPump::runPending();
    Gtk::Widget* notice = findNamed(*view_, "velmora-sign-in-notice");
    ASSERT_NE(notice, nullptr);
    // Returns null when the relation matches, otherwise a newly allocated text telling the
    // difference. The closing nullptr ends the list of expected widgets.
    char* differs = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(signIn().gobj()),
                                                       GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, notice->gobj(), nullptr);
    // The message is streamed only when the check fails, so a null pointer is not printed.
    EXPECT_EQ(differs, nullptr) << differs;
    g_free(differs);

    // Taking the notice away must take the relation away too, or a screen reader would still be
    // sent to a label that no longer applies.
    model_->welcomeNotice().set(std::nullopt);
    MainLoopPump::runPending();
    EXPECT_FALSE(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(signIn().gobj()), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY));
}

TEST_F(WelcomeViewTest, TheLayoutFollowsTheWindowAndTheTextSize) {
    show(520, 820);
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(findNamed(*view_, "velmora-welcome-tagline")
                                                            ->get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
    ASSERT_NE(scroller, nullptr);
    auto adjustment = scroller->get_vadjustment();
    // Tall: everything fits, the spacers take the rest.
    EXPECT_LE(adjustment->get_upper(), adjustment->get_page_size());
    EXPECT_TRUE(shows(*view_, "velmora-welcome-ring"));
    EXPECT_FALSE(view_->showsPlainTagline());
    // Footer on one line.
    EXPECT_EQ(middleOf("velmora-welcome-no-computer"), middleOf("velmora-welcome-claim"));

    // Short: the same content scrolls.
    window_->set_default_size(520, 300);
    // The resize takes effect in a later pass of the main loop. The frames awaited next let the
    // layout update the adjustment before it is read.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return view_->get_height() <= 300; }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view_));
    EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size());

    // Large text: no ring, the tagline wraps plainly.
    Gtk::Settings::get_default()->property_gtk_xft_dpi() = 120 * 1024;
    // The setting counts in 1024ths of a dot per inch, so 120 * 1024 means 120 dpi, 1.25 times the
    // usual 96.
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view_));
    EXPECT_TRUE(view_->showsPlainTagline());
    EXPECT_FALSE(shows(*view_, "velmora-welcome-ring"));
    EXPECT_TRUE(shows(*view_, "velmora-welcome-tagline"));
}

TEST_F(WelcomeViewTest, ANarrowWindowPutsTheLinkUnderTheQuestion) {
    // At a large text size (no ring), too narrow for the footer's line.
    Gtk::Settings::get_default()->property_gtk_xft_dpi() = 192 * 1024;
    // Shown after the text size is set to 192 dpi, twice the usual 96, so the first layout already
    // uses the large text.
    show(280, 900);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view_));
    // Makes sure the case is really tested: in a view 280 wide, both natural widths plus 4 must
    // exceed 280 - 48 = 232. If a font made them fit, the check below would say nothing about
    // wrapping.
    ASSERT_GT(naturalWidth("velmora-welcome-no-computer") + 4 + naturalWidth("velmora-welcome-claim"),
              view_->get_width() - 48);
    // The margin of 10 keeps a small difference in height between two widgets on one line from
    // passing as two lines.
    EXPECT_GT(middleOf("velmora-welcome-claim"), middleOf("velmora-welcome-no-computer") + 10);
}

// The screen with a notice reads in each appearance; the pictures are kept for a person to look at.
TEST_F(WelcomeViewTest, TheScreenReadsInBothAppearances) {
    model_->welcomeNotice().set(AppModel::WelcomeNotice::message(
        "Your computer is still being set up. Sign in again when it is ready."));
    show(520, 680);
    ASSERT_NO_FATAL_FAILURE(expectReadsInBothAppearances(*view_, "welcome", 5));
}

}  // namespace
