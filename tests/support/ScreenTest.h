#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "tests/support/GtkTestApplication.h"

namespace velmora {

// Switches the desktop's appearance and waits until the design tokens follow.
bool switchAppearance(Appearance appearance);

// The text of the label of that name under `root` ("" and a failure when
// there is none).
std::string labelText(Gtk::Widget& root, const std::string& name);

// Pictures of `screen` in the light and then the dark appearance: each on
// the canvas colour with every label readable, at least `minimumLabels` of
// them, and kept among the test artifacts as `<picture>-light.png` and
// `<picture>-dark.png` for a person to look at. Leaves the dark one on.
void expectReadsInBothAppearances(Gtk::Widget& screen, const std::string& picture, int minimumLabels = 0);

// A test of a screen: GTK up before the fixture's own members are made, the
// design tokens installed in the light appearance, and an application window
// to show the screen in once the test has made it.
class ScreenTest : public ::testing::Test {
protected:
    struct Window {
        std::string title;
        int width = -1;  // -1: the content's natural size
        int height = -1;
        bool onCanvas = false;  // the window's own background the canvas colour
    };

    void SetUp() override;
    void TearDown() override { closeWindow(); }

    // Shows `content` in a new window; whether it has painted.
    [[nodiscard]] bool present(Gtk::Widget& content, const Window& window);
    // Takes the content out of the window and closes it; a fixture that owns
    // the content calls this before letting it go.
    void closeWindow();

    Glib::RefPtr<Gtk::Application> app_ = GtkTestApplication::get();
    std::unique_ptr<Gtk::Window> window_;
};

}  // namespace velmora
