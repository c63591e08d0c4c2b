// When the application becomes active: focus passing between our own
// windows is no new activation; losing every window's focus for a moment is.
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include "VelmoraApp/ui/shell/ApplicationActivation.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;
using velmora::testing::ManualTimer;

namespace {

// Shown and holding the focus (a hidden window may keep its last focus state).
bool focused(Gtk::Window& window) {
    return MainLoopPump::runUntil([&] {
        if (!window.get_visible() || !window.is_active()) window.present();
        return window.get_visible() && window.is_active();
    });
}

TEST(ApplicationActivation, FiresOnceAcrossOurOwnWindowsAndAgainAfterLosingTheFocus) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    auto settle = std::make_shared<ManualTimer::State>();
    int activations = 0;
    ApplicationActivation activation(app, [&] { ++activations; }, std::make_unique<ManualTimer>(settle));

    Gtk::Window main;
    app->add_window(main);
    ASSERT_TRUE(focused(main));
    EXPECT_EQ(activations, 1);

    // A sheet (not even one of the application's windows) takes the focus
    // and gives it back when it closes: the settling moment never passes.
    Gtk::Window sheet;
    sheet.set_transient_for(main);
    sheet.set_modal(true);
    ASSERT_TRUE(focused(sheet));
    sheet.hide();
    ASSERT_TRUE(focused(main));
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(activation.isActive());

    // No window of ours has the focus, and the moment passes.
    main.hide();
    MainLoopPump::runPending();
    EXPECT_EQ(activations, 1);
    ASSERT_TRUE(ManualTimer::fire(*settle)) << "hiding the last window starts the settling moment";
    EXPECT_FALSE(activation.isActive());
    ASSERT_TRUE(focused(main));
    EXPECT_EQ(activations, 2);
    main.hide();
}

}  // namespace
