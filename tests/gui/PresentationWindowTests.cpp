/*
 * Checks which window presentationWindow() hands out: a new one that joins the application when it
 * has none, the first in its list when none is focused, and otherwise the focused one. The first
 * test needs the application's window list empty when it starts, and destroys the window it caused
 * so that the list is empty again at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <gtkmm/window.h>

#include "VelmoraApp/ui/common/PresentationWindow.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

bool holds(const std::vector<Gtk::Window*>& windows, const Gtk::Window* window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

TEST(PresentationWindow, WithoutWindowsANewOneJoinsTheApplication) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->get_windows().empty());
    Gtk::Window& anchor = presentationWindow();
    EXPECT_TRUE(holds(app->get_windows(), &anchor));
    EXPECT_FALSE(anchor.is_active());
    EXPECT_EQ(&presentationWindow(), &anchor);  // not focused, but the first of the windows
    anchor.destroy();
    MainLoopPump::runPending();
    EXPECT_TRUE(app->get_windows().empty());
}

TEST(PresentationWindow, TheFocusedWindowComesFirst) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    Gtk::Window first;
    Gtk::Window second;
    app->add_window(first);
    app->add_window(second);
    first.present();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return first.is_active(); }));
    EXPECT_EQ(&presentationWindow(), &first);
    second.present();
    // Waits for both halves of the focus change. If second were active while first still counted
    // as active too, the expected answer would be ambiguous.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return second.is_active() && !first.is_active(); }));
    EXPECT_EQ(&presentationWindow(), &second);
    // A window added later heads the application's list, but is not focused.
    Gtk::Window later;
    app->add_window(later);
    ASSERT_EQ(app->get_windows().front(), &later);
    EXPECT_EQ(&presentationWindow(), &second);
}

}  // namespace
