/*
 * Shows a fresh window before each test and destroys it afterwards, once background workers have
 * finished and the main loop has drained.
 */
#include "tests/support/WindowTest.h"

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

namespace velmora {

void WindowTest::SetUp() {
    app_ = GtkTestApplication::get();
    ASSERT_TRUE(app_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width_, height_);
    app_->add_window(*window_);
    window_->present();
}

void WindowTest::TearDown() {
    // Workers finish first, because their completion may still queue main-loop work.
    EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
    MainLoopPump::runPending();
    if (window_) window_->destroy();
}

}  // namespace velmora
