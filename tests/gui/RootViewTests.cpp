// The window's content over a real application model and the fake
// computer: launching, welcome and shell by phase, and what a new
// activation of the application refreshes.
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <gtkmm/label.h>

#include "VelmoraApp/ui/shell/RootView.h"
#include "tests/gui/ShellTesting.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/TestKeyring.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
using namespace velmora::pagetest;
using namespace velmora::shelltest;

namespace {

// The root view in an application window on screen: showing it starts the model.
void show(const Glib::RefPtr<Gtk::Application>& app, Gtk::Window& window, RootView& root) {
    // The root view becomes the window's child before the window is presented, so the view is
    // already in place when it is first mapped.
    window.set_default_size(900, 640);
    window.set_child(root);
    app->add_window(window);
    window.present();
}

// Takes one root view from launching to welcome, to a shell, back to welcome and to a second
// shell. Each step waits for the model's completion or phase, then looks at the shell and at the
// last target published for the menu.
TEST(RootView, FollowsThePhaseStartsTheModelWhenShownAndStartsEachShellAfresh) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    DesignTokens::install();
    TestApp world;
    PublishedTargets targets;
    Gtk::Window window;
    RootView root(*world.model, targets.sink(), world.parts());
    EXPECT_EQ(root.get_name(), "velmora-root");
    EXPECT_EQ(world.model->phase()->kind(), AppPhase::Case::launching) << "nothing starts before the window shows";

    show(app, window, root);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return world.model->phase()->kind() == AppPhase::Case::welcome; }));
    // The launching screen may be gone or merely hidden behind the welcome screen; both count as
    // no longer shown.
    EXPECT_TRUE(findNamed(root, "velmora-launching") == nullptr || !findNamed(root, "velmora-launching")->get_mapped());
    EXPECT_EQ(root.shell(), nullptr);
    EXPECT_TRUE(targets.all.empty()) << "no shell, no menu target";

    bool done = false;
    world.model->signIn([&] { done = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
    ASSERT_NE(root.shell(), nullptr);
    EXPECT_TRUE(root.shell()->get_mapped());
    // Uses the first shell before it goes away. Without this request its counters might still be
    // zero, and the check for zeros at the end could not tell a new shell from a reused one.
    root.shell()->requestBack(ShellTab::home);
    EXPECT_TRUE(targets.all.back().has_value());

    // The flag is cleared before each request. Left true from the sign-in, it would end the wait
    // below at once, before the sign-out had finished.
    done = false;
    world.model->signOut([&] { done = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
    EXPECT_EQ(root.shell(), nullptr);
    EXPECT_FALSE(targets.all.back().has_value()) << "the menu loses its target with the shell";

    done = false;
    world.model->signIn([&] { done = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
    ASSERT_NE(root.shell(), nullptr);
    EXPECT_EQ(root.shell()->commands(ShellTab::home), (PageRequests{0, 0})) << "a new shell starts with zeros";
    // Takes the root view out while both objects are alive. Root is declared after the window and
    // so is destroyed first, and must not still be its child then.
    window.unset_child();
    window.hide();
}

// "Sign in" turns insensitive while signing in and loses the focus; the
// shell that follows gives it to the selected tab.
TEST(RootView, SigningInFromTheKeyboardLeavesTheFocusOnTheSelectedTab) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    DesignTokens::install();
    TestApp world;
    PublishedTargets targets;
    Gtk::Window window;
    RootView root(*world.model, targets.sink(), world.parts());
    show(app, window, root);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return world.model->phase()->kind() == AppPhase::Case::welcome; }));

    auto* signIn = dynamic_cast<Gtk::Button*>(findNamed(root, "velmora-sign-in"));
    ASSERT_NE(signIn, nullptr);
    // The button can exist before its screen is visible, and a widget that is not mapped cannot
    // usefully take the keyboard focus.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return signIn->get_mapped(); }));
    ASSERT_TRUE(signIn->grab_focus());
    signIn->activate();  // what Enter does to the focused button
    // The shell may appear while the sign-in is still finishing, so both conditions are awaited.
    // The extra round after it lets focus changes queued for the main loop settle before the focus
    // is read.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return root.shell() != nullptr && !*world.model->isSigningIn(); }));
    MainLoopPump::runPending();

    Gtk::Widget* home = findNamed(*root.shell(), "velmora-tab-home");
    ASSERT_NE(home, nullptr);
    Gtk::Widget* focus = window.get_focus();
    EXPECT_EQ(focus, home) << (focus ? focus->get_name() : Glib::ustring("no focus"));
    window.unset_child();
    window.hide();
}

// Signed in, but the keyring is locked at launch: the welcome screen comes
// with the reason in its notice line, and the sign-in stays in the keyring.
TEST(RootView, AKeyringThatCannotBeReadAtLaunchShowsTheWelcomeScreenWithTheReason) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    DesignTokens::install();
    TestApp world;
    ASSERT_TRUE(OwnerKeyring::keepSignedIn(world.computer));
    // Read while the keyring is still open and kept for the comparison at the end. Both this and
    // the signed-in setting must be in place before the keyring is locked, and the lock before the
    // model starts.
    const auto tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());
    // As an earlier start, signed in, left it.
    world.defaults().setString(AppModel::signedInKey, tokens->computerOrigin().text());
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());

    PublishedTargets targets;
    Gtk::Window window;
    RootView root(*world.model, targets.sink(), world.parts());
    show(app, window, root);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return world.model->phase()->kind() == AppPhase::Case::welcome; }));
    auto* notice = dynamic_cast<Gtk::Label*>(findNamed(root, "velmora-sign-in-notice"));
    ASSERT_NE(notice, nullptr);
    // Finding the label does not mean it can be seen, so the text is compared only once the notice
    // is mapped.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return notice->get_mapped(); }));
    EXPECT_EQ(std::string(notice->get_text()),
              "Velmora could not read your keyring because it is locked. Your sign-in is kept for the next start.");
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(root));
    auto shot = WidgetSnapshot::take(root);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "welcome-keyring-locked.png"));

    // The stored sign-in can be read again only after unlocking. Equal tokens show that the failed
    // launch neither deleted nor replaced them.
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    EXPECT_EQ(OwnerKeyring::stored(), tokens);
    window.unset_child();
    window.hide();
}

// No window is shown here, so the test starts the model itself. It then compares the same
// activation in both states, signed out and signed in.
TEST(RootView, BecomingActiveFetchesWaitingClientsOnlyWhileSignedIn) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    TestApp world;
    PublishedTargets targets;
    RootView root(*world.model, targets.sink(), world.parts());
    bool done = false;
    world.model->start([&] { done = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));

    // Signed out: nothing to send, no computer to ask.
    const auto asked = world.computer.requests().size();
    root.applicationBecameActive();
    // Lets background work finish before counting, so that a request sent late by a worker would
    // still show up as a difference.
    MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; });
    EXPECT_EQ(world.computer.requests().size(), asked);
    EXPECT_TRUE(world.model->outbox().items().empty());

    ASSERT_NO_FATAL_FAILURE(world.signIn());
    const auto signedIn = world.model->waiting().generation();
    root.applicationBecameActive();
    // Read straight after the call, without pumping the main loop: the generation moves when a
    // fetch begins, not when its answer arrives. From 3, for example, it must be exactly 4, so a
    // doubled fetch fails as well.
    EXPECT_EQ(world.model->waiting().generation(), signedIn + 1) << "a new fetch for the signed-in computer";
}

}  // namespace
