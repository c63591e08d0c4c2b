// The share tool's window with the accessibility layer on and a screen
// reader in another process: where the keyboard focus is when the sheet
// says why nothing can be sent.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gdk/gdkkeysyms.h>

#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraShareExtension/ui/SendViewController.h"
#include "tests/a11y/AccessibleTreeReading.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/gui/KeyPress.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
using namespace velmora::a11ytest;

namespace {

constexpr const char* group = "velmora-share-focus-test";
using Case = ShareModel::Phase::Case;

// "Sign in first" and a file over the computer's limit: "Cancel", the one
// button, has the keyboard, and Return presses it.
TEST(AccessibleShareWindow, ARefusalFocusesItsButtonWhichReturnPresses) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    SendTestFolder data;
    const auto file = data / "report.pdf";
    writeFile(file, std::string(1234, 'x'));
    auto store = SendOutboxStore::forAppGroup(group);
    ASSERT_TRUE(store);
    std::unique_ptr<AccessibleTreeReader> reader;

    const struct {
        const char* name;
        std::optional<std::int64_t> maxBytes;  // none: nobody signed in
        const char* picture;
    } cases[] = {
        {"nobody signed in", std::nullopt, "share-focus-sign-in-first.png"},
        {"one byte too large", 1233, "share-focus-too-large.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.maxBytes) {
            store->setDestination(
                SendDestination::make(*WebOrigin::parse("https://computer.example:8443"), true, *c.maxBytes));
        } else {
            store->setDestination(std::nullopt);
        }
        std::optional<ShareEnding> ending;
        SendViewController controller(app, group, {{SharedItemProvider::forFile(file.string())}, std::nullopt},
                                      [&](ShareEnding ended) { ending = ended; });
        controller.start();
        Gtk::Window& window = controller.window();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return controller.model().currentPhase().kind() != Case::reading; },
                                           std::chrono::seconds(30)));
        ASSERT_EQ(controller.model().currentPhase().kind(), Case::unavailable);
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
        if (!reader) {
            reader = std::make_unique<AccessibleTreeReader>();
            ASSERT_TRUE(reader->found());
        }

        // The window is given the keyboard again while the reader finds no
        // focus: nothing on the test display hands it over.
        std::optional<std::string> focused;
        EXPECT_TRUE(MainLoopPump::runUntil(
            [&] {
                if (!giveKeyboardFocus(window)) return false;
                focused = reader->focused();
                return focused != "none";
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(focused, std::string("push-button unselected Cancel"));
        window.set_focus_visible(true);
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
        auto shot = WidgetSnapshot::take(window);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / c.picture));

        ASSERT_TRUE(pressKey(window, GDK_KEY_Return));
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return ending.has_value(); }, std::chrono::seconds(30)))
            << "Return did nothing";
        EXPECT_EQ(ending, ShareEnding::cancelled);
        EXPECT_FALSE(window.get_visible());
    }
}

}  // namespace
