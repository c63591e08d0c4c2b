/*
 * Checks the application's menu commands by handing them targets and reading back what the
 * application then offers: enabled actions, keys and menu titles. A target lists the tabs, says
 * whether back and reload are possible and carries the callbacks, which a recorder counts here.
 * Setting a new target replaces the previous one, and setting none leaves the commands without a
 * shell. The tests share one application object, and each builds its own commands on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gtkmm/window.h>

#include "VelmoraApp/ui/shell/ShellCommands.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/GtkTestApplication.h"

using namespace velmora;

namespace {

// Keys are looked up by the full action name, so "app." goes in front, while lookup_action and
// activate_action on the application take the bare name. The keys keep their order, which the
// comparisons rely on.
std::vector<std::string> accels(const Glib::RefPtr<Gtk::Application>& app, const std::string& action) {
    std::vector<std::string> keys;
    for (const auto& key : app->get_accels_for_action("app." + action)) {
        keys.push_back(key);
    }
    return keys;
}

std::vector<std::string> labelsOf(const Glib::RefPtr<Gio::MenuModel>& section) {
    std::vector<std::string> titles;
    for (int item = 0; item < section->get_n_items(); ++item) {
        const auto label =
            section->get_item_attribute(item, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        titles.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
    }
    return titles;
}

std::vector<std::string> tabTitles(const ShellCommands& commands) {
    std::vector<std::string> titles;
    // The tabs are the first section of the menu. The menu is fetched anew on each call, so the
    // titles are those of the latest target.
    auto tabs = commands.menu()->get_item_link(0, Gio::MenuModel::Link::SECTION);
    for (int item = 0; item < tabs->get_n_items(); ++item) {
        const auto label = tabs->get_item_attribute(item, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        titles.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
    }
    return titles;
}

// Collects what the commands call. Targets made from one recorder share its vector and counters,
// so results add up across setTarget calls. The callbacks hold its address, so it must not be
// moved.
struct Recorded {
    std::vector<ShellTab> selected;
    int backs = 0;
    int reloads = 0;

    ShellCommandTarget target(std::vector<ShellTab> tabs, bool canGoBack, bool canReload) {
        ShellCommandTarget made;
        made.tabs = std::move(tabs);
        made.canGoBack = canGoBack;
        made.canReload = canReload;
        made.select = [this](ShellTab tab) { selected.push_back(tab); };
        made.back = [this] { ++backs; };
        made.reload = [this] { ++reloads; };
        return made;
    }
};

TEST(ShellCommands, withoutAShellOnlyDisabledBackAndReloadRemain) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ShellCommands commands(app);
    EXPECT_TRUE(tabTitles(commands).empty());
    // Each position has its action even when no tab fills it; such an action is disabled and has
    // no key.
    for (int position = 0; position < ShellCommands::maximumTabs; ++position) {
        EXPECT_FALSE(app->lookup_action(ShellCommands::tabAction(position))->get_enabled());
        EXPECT_TRUE(accels(app, ShellCommands::tabAction(position)).empty());
    }
    EXPECT_FALSE(app->lookup_action(ShellCommands::backAction)->get_enabled());
    EXPECT_FALSE(app->lookup_action(ShellCommands::reloadAction)->get_enabled());
    EXPECT_EQ(accels(app, ShellCommands::backAction), (std::vector<std::string>{"<Alt>Left", "<Control>bracketleft"}));
    EXPECT_EQ(accels(app, ShellCommands::reloadAction), std::vector<std::string>{"<Control>r"});
}

TEST(ShellCommands, tabKeysFollowTheTabsPositions) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ShellCommands commands(app);
    Recorded recorded;

    commands.setTarget(recorded.target({ShellTab::home, ShellTab::settings}, false, true));
    EXPECT_EQ(tabTitles(commands), (std::vector<std::string>{"Home", "Settings"}));
    // Keys count from one and positions from zero: position 1, Settings, answers Ctrl+2.
    EXPECT_EQ(accels(app, ShellCommands::tabAction(1)), std::vector<std::string>{"<Control>2"});
    EXPECT_TRUE(accels(app, ShellCommands::tabAction(2)).empty());  // nothing answers Ctrl+3
    app->activate_action(ShellCommands::tabAction(1));
    // With two tabs, position 2 is empty and activating it selects nothing, so the recorder holds
    // Settings alone.
    app->activate_action(ShellCommands::tabAction(2));
    EXPECT_EQ(recorded.selected, std::vector{ShellTab::settings});

    // Agent moves in between, so position 1 now means Agent and position 2 Settings. The earlier
    // selection stays recorded, which makes three.
    commands.setTarget(recorded.target({ShellTab::home, ShellTab::agent, ShellTab::settings}, true, false));
    EXPECT_EQ(tabTitles(commands), (std::vector<std::string>{"Home", "Agent", "Settings"}));
    app->activate_action(ShellCommands::tabAction(1));
    app->activate_action(ShellCommands::tabAction(2));
    EXPECT_EQ(recorded.selected, (std::vector{ShellTab::settings, ShellTab::agent, ShellTab::settings}));
}

TEST(ShellCommands, backAndReloadFollowThePagesCommandState) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ShellCommands commands(app);
    Recorded recorded;
    commands.setTarget(recorded.target({ShellTab::home, ShellTab::settings}, false, false));
    EXPECT_FALSE(app->lookup_action(ShellCommands::backAction)->get_enabled());
    app->activate_action(ShellCommands::backAction);  // a disabled action does not run
    EXPECT_EQ(recorded.backs, 0);

    commands.setTarget(recorded.target({ShellTab::home, ShellTab::settings}, true, true));
    app->activate_action(ShellCommands::backAction);
    app->activate_action(ShellCommands::reloadAction);
    EXPECT_EQ(recorded.backs, 1);
    EXPECT_EQ(recorded.reloads, 1);

    // Reload was enabled by the target before, so this shows that taking the target away disables
    // it again.
    commands.setTarget(std::nullopt);
    EXPECT_FALSE(app->lookup_action(ShellCommands::reloadAction)->get_enabled());
}

TEST(ShellCommands, ctrlWClosesTheWindowInFrontAndCtrlQQuits) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    int quits = 0;
    // The counter takes the place of quitting, so the shared application keeps running for other
    // tests.
    ShellCommands commands(app, [&] { ++quits; });
    EXPECT_EQ(accels(app, ShellCommands::closeWindowAction), std::vector<std::string>{"<Control>w"});
    EXPECT_EQ(accels(app, ShellCommands::quitAction), std::vector<std::string>{"<Control>q"});
    EXPECT_EQ(labelsOf(commands.programMenu()->get_item_link(0, Gio::MenuModel::Link::SECTION)),
              (std::vector<std::string>{"Close Window", "Quit"}));
    // The keys of the tabs and the page stay as they were.
    EXPECT_EQ(accels(app, ShellCommands::reloadAction), std::vector<std::string>{"<Control>r"});

    Gtk::Window window;
    int closeRequests = 0;
    // The final argument puts this handler ahead of the default one. Returning false lets the
    // default go on and close the window; true would keep it open.
    window.signal_close_request().connect(
        [&] {
            ++closeRequests;
            return false;
        },
        false);
    app->add_window(window);
    window.present();
    // The command closes the active window, and presenting makes a window active only after the
    // main loop has run.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return app->get_active_window() == &window; }));
    app->activate_action(ShellCommands::closeWindowAction);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(window.get_visible());
    // Closing the window, even the only one added here, does not quit.
    EXPECT_EQ(quits, 0);

    app->activate_action(ShellCommands::quitAction);
    EXPECT_EQ(quits, 1);
}

}  // namespace
