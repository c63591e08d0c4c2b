/*
 * Puts a screen in a real window and checks how it looks in both appearances. SetUp brings the
 * process to the light appearance, a test then presents its content, and TearDown closes the
 * window again. Both switching and presenting run the main loop until their result shows, so later
 * checks work on a settled screen.
 */
#include "tests/support/ScreenTest.h"

#include <gtkmm/label.h>
#include <gtkmm/settings.h>

#include "tests/support/MainLoopPump.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

namespace velmora {

// The setting is written first, then the main loop runs until the tokens report the same
// appearance; false means they had not followed in time.
bool switchAppearance(Appearance appearance) {
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = appearance == Appearance::dark;
    return MainLoopPump::runUntil([&] { return DesignTokens::install().appearance() == appearance; });
}

std::string labelText(Gtk::Widget& root, const std::string& name) {
    auto* label = dynamic_cast<Gtk::Label*>(findNamed(root, name));
    // EXPECT does not stop the test, so the null label still needs the fallback below.
    EXPECT_NE(label, nullptr) << name;
    return label ? std::string(label->get_text()) : std::string();
}

void expectReadsInBothAppearances(Gtk::Widget& screen, const std::string& picture, int minimumLabels) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        // ASSERT leaves this function alone; the calling test goes on after the recorded failure.
        ASSERT_TRUE(switchAppearance(appearance));
        auto shot = WidgetSnapshot::take(screen);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(WidgetSnapshot::near(shot->pixel(2, 2).rgb(), Palette::canvas.value(appearance)));
        EXPECT_TRUE(ScreenReading::everyLabelReads(*shot, screen));
        if (minimumLabels > 0) {
            EXPECT_GE(ScreenReading::labelsChecked(), minimumLabels);
        }
        const auto file = WidgetSnapshot::artifactsDirectory() /
                          (picture + (appearance == Appearance::dark ? "-dark.png" : "-light.png"));
        EXPECT_TRUE(shot->savePng(file)) << file;
    }
}

void ScreenTest::SetUp() {
    ASSERT_TRUE(app_);
    DesignTokens::install();
    ASSERT_TRUE(switchAppearance(Appearance::light));
}

bool ScreenTest::present(Gtk::Widget& content, const Window& window) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_title(window.title);
    window_->set_default_size(window.width, window.height);
    if (window.onCanvas) {
        window_->add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    }
    window_->set_child(content);
    app_->add_window(*window_);
    window_->present();
    return WidgetSnapshot::waitForFrames(content);
}

void ScreenTest::closeWindow() {
    if (window_) {
        // The content belongs to the caller, so it leaves the window before the window is
        // destroyed. With no window this does nothing, which lets a test close early and TearDown
        // call it again.
        window_->unset_child();
        window_->destroy();
        window_.reset();
    }
}

}  // namespace velmora
