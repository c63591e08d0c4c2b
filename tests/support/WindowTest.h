#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace velmora {

// A test with an application window shown from the start, for views that
// run work off the main thread. At the end no worker outlives the test, the
// main loop is left with nothing pending and the window is closed: a fixture
// that holds views lets them go first, then calls this TearDown.
class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(int width = 800, int height = 600) : width_(width), height_(height) {}

    void SetUp() override;
    void TearDown() override;

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::Window> window_;

private:
    int width_;
    int height_;
};

}  // namespace velmora
