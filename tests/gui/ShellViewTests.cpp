// The signed-in shell over a real application model signed in to the fake
// computer: its tabs and their reselection, the menu target, the Home
// requests, the agent tab, session ends and the outbox sheet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "VelmoraApp/ui/shell/ShellView.h"
#include "tests/support/ScreenReading.h"
#include "tests/gui/ShellTesting.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/OwnerKeyring.h"

using namespace velmora;
using namespace velmora::pagetest;
using namespace velmora::shelltest;
using ::testing::ElementsAre;

namespace {

// Each test signs in and shows one shell in a real window. The model and the recorded targets are
// declared before the shell, because it refers to both and has to go first.
class ShellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = GtkTestApplication::get();
        ASSERT_TRUE(app_);
        DesignTokens::install();
    }

    void TearDown() override {
        // The fixture owns the shell, not the window, so the shell is detached before it is
        // destroyed. The window is missing when a test stopped before show().
        if (window_) {
            window_->unset_child();
            window_->hide();
        }
        shell_.reset();
        window_.reset();
    }

    // Signed in, the shell shown in a window of the application.
    ShellView& show(std::optional<std::string> storedAgentHost = std::nullopt) {
        // The assertions inside signIn() return only from there; this wrapper turns them into a
        // failure of the test.
        EXPECT_NO_FATAL_FAILURE(world_.signIn());
        // Written before the shell is built, so that the shell finds the host when it first
        // decides about the Agent tab.
        if (storedAgentHost) world_.defaults().setString(ShellView::agentHostKey, *storedAgentHost);
        shell_ = std::make_unique<ShellView>(*world_.model, world_.signedInComputer(), targets_.sink(), world_.parts());
        window_ = std::make_unique<Gtk::Window>();
        window_->set_title("Velmora");
        window_->set_default_size(900, 640);
        window_->set_child(*shell_);
        app_->add_window(*window_);
        window_->present();
        return *shell_;
    }

    ShellTab selected() { return *world_.model->selectedTab(); }
    Gtk::Widget* named(const std::string& name) { return findNamed(*shell_, name); }

    Glib::RefPtr<Gtk::Application> app_;
    TestApp world_;
    PublishedTargets targets_;
    std::unique_ptr<ShellView> shell_;
    std::unique_ptr<Gtk::Window> window_;
};

TEST_F(ShellViewTest, AgentTabStaysHiddenForAnotherComputersAgentUntilHomeFindsThisOnesAgentPage) {
    // The stored host differs from "localhost", the host of the signed-in computer, so the shell
    // starts with two tabs.
    ShellView& shell = show("previous.example");
    EXPECT_THAT(shownTabs(shell), ElementsAre("velmora-tab-home", "velmora-tab-settings"));
    EXPECT_THAT(targets_.last().tabs, ElementsAre(ShellTab::home, ShellTab::settings));

    // The Home page's probe finds the fake computer's agent page.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().tabs.size() == 3; }));
    EXPECT_THAT(targets_.last().tabs, ElementsAre(ShellTab::home, ShellTab::agent, ShellTab::settings));
    // The remembered host is replaced, so "previous.example" is forgotten.
    EXPECT_EQ(world_.defaults().string(ShellView::agentHostKey), world_.signedInComputer().origin.host());
    EXPECT_THAT(shownTabs(shell), ElementsAre("velmora-tab-home", "velmora-tab-agent", "velmora-tab-settings"));

    // The Agent page's "needs you" shows as a badge on its tab.
    EXPECT_FALSE(showing(named("velmora-tab-agent-badge")));
    shell.setAgentWaits(true);
    EXPECT_TRUE(showing(named("velmora-tab-agent-badge")));
}

TEST_F(ShellViewTest, OnlyTheTabBarsHomeAgainCountsAsReselection) {
    ShellView& shell = show();
    ASSERT_EQ(selected(), ShellTab::home);

    // Home is already selected, so this click changes no tab and raises the reselection count from
    // 0 to 1.
    click(named("velmora-tab-home"));
    EXPECT_EQ(shell.homeAgain(), 1);
    EXPECT_EQ(selected(), ShellTab::home);

    // The menu choosing the selected tab is no reselection.
    targets_.last().select(ShellTab::home);
    EXPECT_EQ(shell.homeAgain(), 1);

    targets_.last().select(ShellTab::settings);
    EXPECT_EQ(selected(), ShellTab::settings);
    EXPECT_EQ(targets_.last().tabs.front(), ShellTab::home) << "a new target follows the selection";

    // Choosing the selected Settings tab again leaves the selection alone, and the count checked
    // below belongs to Home only.
    click(named("velmora-tab-settings"));
    EXPECT_EQ(selected(), ShellTab::settings);
    click(named("velmora-tab-home"));
    EXPECT_EQ(selected(), ShellTab::home);
    EXPECT_EQ(shell.homeAgain(), 1) << "coming back to Home is no reselection";
}

TEST_F(ShellViewTest, BackAndReloadGoToTheTabSelectedWhenTheTargetWasMade) {
    ShellView& shell = show();
    // A copy, because last() would give the newer target once Settings is selected.
    ShellCommandTarget onHome = targets_.last();
    onHome.back();
    // The pair holds the requests to go back and to reload, in that order: one back and no reload
    // so far.
    EXPECT_EQ(shell.commands(ShellTab::home), (PageRequests{1, 0}));

    targets_.last().select(ShellTab::settings);
    // Settings is selected by now, yet the older target still reaches Home, whose pair becomes one
    // and one, while that of Settings stays at zero.
    onHome.reload();
    EXPECT_EQ(shell.commands(ShellTab::home), (PageRequests{1, 1}));
    EXPECT_EQ(shell.commands(ShellTab::settings), (PageRequests{0, 0}));

    // The target carries the selected tab's last reported state.
    shell.setCommandState(PageCommandState{true, false}, ShellTab::settings);
    EXPECT_TRUE(targets_.last().canGoBack);
    EXPECT_FALSE(targets_.last().canReload);
    shell.setCommandState(PageCommandState{true, true}, ShellTab::home);
    EXPECT_FALSE(targets_.last().canReload) << "another tab's state does not count";
    // The current target was made with Settings selected, so this request goes to that page.
    targets_.last().back();
    EXPECT_EQ(shell.commands(ShellTab::settings), (PageRequests{1, 0}));

    // A target outliving its shell does nothing.
    ShellCommandTarget stale = targets_.last();
    // The window must let go of the shell before the fixture destroys it.
    window_->unset_child();
    shell_.reset();
    EXPECT_FALSE(targets_.all.back().has_value()) << "the shell withdraws its target when it goes";
    stale.back();
    stale.select(ShellTab::home);
    // Home was asked for through the stale target, but the selection is still Settings.
    EXPECT_EQ(selected(), ShellTab::settings);
}

TEST_F(ShellViewTest, OpenInHomeSelectsHomeAndNavigatesEachTime) {
    ShellView& shell = show();
    targets_.last().select(ShellTab::settings);
    // An address on the fake computer itself, so it belongs to the signed-in computer.
    const Url lamp = *Url::parse(world_.computer.url("/pages/lamp"));

    shell.openInHome(lamp);
    EXPECT_EQ(selected(), ShellTab::home);
    EXPECT_EQ(shell.homeRequest(), WebViewLink(lamp, 1));
    shell.openInHome(lamp);
    // The number rises although the address is the same. Without it the two requests would be
    // equal and the second could not be told from the first.
    EXPECT_EQ(shell.homeRequest(), WebViewLink(lamp, 2));
}

TEST_F(ShellViewTest, AgentPageMissingWhileAgentIsSelectedGoesHomeAndDropsTheTab) {
    // The stored host is the signed-in computer's own, so the Agent tab is offered from the start,
    // without waiting for a probe.
    ShellView& shell = show("localhost");
    ASSERT_TRUE(shell.offersAgent());
    targets_.last().select(ShellTab::agent);
    ASSERT_EQ(selected(), ShellTab::agent);
    // A widget takes the keyboard focus only once it is mapped, which needs the main loop to run.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return named("velmora-tab-agent")->get_mapped(); }));
    ASSERT_TRUE(named("velmora-tab-agent")->grab_focus());

    shell.setAgentFound(false);
    // The keyboard goes with the selection, not to the tab that was next.
    Gtk::Widget* focus = window_->get_focus();
    EXPECT_EQ(focus, named("velmora-tab-home")) << (focus ? focus->get_name() : Glib::ustring("no focus"));
    // The stored host is removed as well, so a later shell would not offer the tab on the strength
    // of it.
    EXPECT_EQ(world_.defaults().string(ShellView::agentHostKey), std::nullopt);
    EXPECT_EQ(selected(), ShellTab::home);
    EXPECT_THAT(shownTabs(shell), ElementsAre("velmora-tab-home", "velmora-tab-settings"));
    EXPECT_THAT(targets_.last().tabs, ElementsAre(ShellTab::home, ShellTab::settings));
}

TEST_F(ShellViewTest, PhoneRefusedSignsOutOnlyFromTheShell) {
    ShellView& shell = show();
    int notices = 0;
    // Counts changes of the notice and not its text, so the same notice set twice would show up as
    // 2.
    world_.model->welcomeNotice().changed().connect([&](const auto&) { ++notices; });

    shell.endSession(WebSessionEnd::phoneRefused);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return world_.model->phase()->kind() == AppPhase::Case::welcome; }));
    // The phase can change while work is still running in the background, so the workers are
    // awaited before the notice is judged.
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    ASSERT_TRUE(world_.model->welcomeNotice()->has_value());
    EXPECT_EQ((*world_.model->welcomeNotice())->text(), AppModel::phoneRefusedText);
    EXPECT_EQ(notices, 1);

    // Reported again once the shell is gone: nothing happens.
    shell.endSession(WebSessionEnd::phoneRefused);
    // Runs what the second report may have posted, then waits for workers it may have started,
    // then delivers their results. Skipping a step could let a late sign-out go unnoticed.
    MainLoopPump::runPending();
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(world_.model->phase()->kind(), AppPhase::Case::welcome);
}

// A page's ticket found that the keyring could not keep the renewed
// sign-in: the welcome screen gives that reason, and nothing signs out (the
// item stays).
TEST_F(ShellViewTest, AKeyringFailureShowsTheWelcomeScreenWithItsOwnReason) {
    ShellView& shell = show();
    // Takes the same way to the welcome screen as a refused phone, but with another text and with
    // the keyring item kept.
    shell.endSession(WebSessionEnd::keyringFailed);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return world_.model->phase()->kind() == AppPhase::Case::welcome; }));
    ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    ASSERT_TRUE(world_.model->welcomeNotice()->has_value());
    EXPECT_EQ((*world_.model->welcomeNotice())->text(), AppModel::keyringFailedText);
    EXPECT_TRUE(OwnerKeyring::stored().has_value()) << "the keyring item was deleted";
}

TEST_F(ShellViewTest, OutboxSheetDismissedByThePersonClosesTheOutboxOnce) {
    ShellView& shell = show();
    // The outbox sheet needs something to show: a signed-in model has its sender ready.
    ASSERT_TRUE(world_.model->outbox().send().has_value());
    std::vector<bool> presented;
    world_.model->outbox().isPresentedChanged().connect([&](bool value) { presented.push_back(value); });

    world_.model->outbox().setPresented(true);
    // The sheet exists as soon as the model says it is presented, with no turn of the main loop in
    // between.
    Gtk::Window* sheet = shell.outboxSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->get_name(), "velmora-send-outbox-sheet");
    EXPECT_EQ(sheet->get_transient_for(), window_.get());
    EXPECT_TRUE(sheet->get_modal());

    // Closes the window as its title bar would, going round the outbox model, which must learn of
    // it from the shell.
    gtk_window_close(sheet->gobj());
    // One true and one false: the shell reported the dismissal once, and taking the sheet down did
    // not report it again.
    EXPECT_THAT(presented, ElementsAre(true, false));
    EXPECT_EQ(shell.outboxSheet(), nullptr);
    // A sheet brought back by work left in the main loop would appear here.
    MainLoopPump::runPending();
    EXPECT_EQ(shell.outboxSheet(), nullptr) << "only the outbox model presents it again";

    // "Done" inside the sheet takes the sheet down while handling its click.
    world_.model->outbox().setPresented(true);
    ASSERT_NE(shell.outboxSheet(), nullptr);
    // The sheet goes away inside the click handler of one of its own buttons. Running the pending
    // work afterwards gives anything still touching that button its turn.
    click(findNamed(*shell.outboxSheet(), "velmora-send-done"));
    MainLoopPump::runPending();
    EXPECT_THAT(presented, ElementsAre(true, false, true, false));
    EXPECT_EQ(shell.outboxSheet(), nullptr);
}

// A screen reader hears the tabs as tabs, by name, and which one is shown;
// every other control of the screen by its own words.
TEST_F(ShellViewTest, TheTabsSayWhichIsSelectedAndEveryControlHasItsName) {
    ShellView& shell = show();
    // Reload becomes possible once the Home page has reported its state, so the controls are
    // checked on a screen that is ready.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().canReload; }));
    ASSERT_NE(named("velmora-tab-bar"), nullptr);
    EXPECT_EQ(accessible::roleOf(*named("velmora-tab-bar")), GTK_ACCESSIBLE_ROLE_TAB_LIST);
    // Collects each shown tab that says it is selected, so none or two of them would fail as well
    // as the wrong one. Hidden tabs are passed over.
    const auto selectedTabs = [&] {
        std::vector<std::string> selected;
        for (const char* tab : {"velmora-tab-home", "velmora-tab-agent", "velmora-tab-settings"}) {
            Gtk::Widget* widget = named(tab);
            if (widget == nullptr || !showing(widget)) continue;
            EXPECT_EQ(accessible::roleOf(*widget), GTK_ACCESSIBLE_ROLE_TAB) << tab;
            if (accessible::isSelected(*widget)) selected.push_back(tab);
        }
        return selected;
    };
    EXPECT_THAT(selectedTabs(), ElementsAre("velmora-tab-home"));
    EXPECT_THAT(accessible::unnamedControls(*window_), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*window_), ::testing::IsEmpty());
    // A selection turning a tab's title bold widens no tab, so moves none.
    const auto tabWidths = [&] {
        std::vector<int> widths;
        for (const char* tab : {"velmora-tab-home", "velmora-tab-settings"}) widths.push_back(named(tab)->get_width());
        return widths;
    };
    const auto onHome = tabWidths();

    targets_.last().select(ShellTab::settings);
    // Widths change only with a new layout, so frames have to pass before they are measured again.
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(shell));
    EXPECT_THAT(selectedTabs(), ElementsAre("velmora-tab-settings"));
    EXPECT_THAT(accessible::unnamedControls(*window_), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*window_), ::testing::IsEmpty());
    EXPECT_EQ(tabWidths(), onHome);
}

TEST_F(ShellViewTest, TheMousesBackButtonGoesBackWhileThePageCan) {
    ShellView& shell = show();
    auto controllers = shell.observe_controllers();
    GtkGestureClick* backButton = nullptr;
    // The mouse cannot be moved here, so the shell's own gesture for button 8, the usual back
    // button, is looked up among its controllers.
    for (guint index = 0; index < g_list_model_get_n_items(controllers->gobj()); ++index) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers->gobj(), index));
        if (GTK_IS_GESTURE_CLICK(controller) && gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == 8)
            backButton = GTK_GESTURE_CLICK(controller);
        // Getting an item hands over a reference, which is given back here. The pointer kept above
        // stays valid because the shell still holds the controller.
        g_object_unref(controller);
    }
    ASSERT_NE(backButton, nullptr);
    // In the capture phase the shell sees the press before the web view inside it, which could
    // otherwise keep it for itself.
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(backButton)), GTK_PHASE_CAPTURE);

    shell.setCommandState(PageCommandState{false, true}, ShellTab::home);
    // Emits the signal directly, as one press at 10, 10. Going back is not possible yet, so the
    // request count stays at zero.
    g_signal_emit_by_name(backButton, "pressed", 1, 10.0, 10.0);
    EXPECT_EQ(shell.commands(ShellTab::home), (PageRequests{0, 0}));
    shell.setCommandState(PageCommandState{true, true}, ShellTab::home);
    g_signal_emit_by_name(backButton, "pressed", 1, 10.0, 10.0);
    // The same press now counts once, since only the reported state has changed.
    EXPECT_EQ(shell.commands(ShellTab::home), (PageRequests{1, 0}));
}

// Home and Settings read in the shell; the pictures are kept for a person to look at.
TEST_F(ShellViewTest, HomeAndSettingsRead) {
    ShellView& shell = show();
    EXPECT_FALSE(showing(named("velmora-tab-home-badge")));
    EXPECT_FALSE(showing(named("velmora-tab-settings-badge")));
    // The picture waits for the Home page to report that it can reload, so it does not show a page
    // that has yet to load.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().canReload; }));
    auto home = savePicture(*window_, "shell-home.png");
    ASSERT_TRUE(home);
    EXPECT_TRUE(ScreenReading::everyLabelReads(*home, *window_));

    targets_.last().select(ShellTab::settings);
    // The switch to Settings has to be drawn before the picture is taken, or it would still show
    // Home.
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(shell));
    auto settings = savePicture(*window_, "shell-settings.png");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(ScreenReading::everyLabelReads(*settings, *window_));
    // Guards against an empty success: with no labels found, the reading checks above would pass
    // without having read anything.
    EXPECT_GE(ScreenReading::labelsChecked(), 10);
}

}  // namespace
