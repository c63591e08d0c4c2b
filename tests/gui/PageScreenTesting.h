#pragma once

// What the page screens' tests share: a signed-in owner (SignedInOwner)
// and how a person sees and uses a screen.

#include <string>

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "VelmoraApp/ui/page/PageScreen.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/SignedInOwner.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

namespace velmora::pagetest {

// Whether the widget and all its ancestors are visible.
inline bool showing(Gtk::Widget* widget) {
    for (; widget != nullptr; widget = widget->get_parent()) {
        if (!widget->get_visible()) return false;
    }
    return true;
}

// A person's click on a button, at once (activation waits for an animation).
inline void click(Gtk::Widget* button) {
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button->gobj(), "clicked");
}

inline bool settles(PageScreen& screen, HomeLoadState state) {
    return MainLoopPump::runUntil([&] { return screen.state().loadState() == state; });
}

// A picture of `widget` once the web process has painted some text in it,
// and saves it under `name` among the test artifacts.
inline std::optional<WidgetSnapshot> savePicture(Gtk::Widget& widget, const std::string& name) {
    std::optional<WidgetSnapshot> picture;
    MainLoopPump::runUntil([&] {
        picture = WidgetSnapshot::take(widget);
        if (!picture) return false;
        const auto background = picture->pixel(picture->width() - 5, picture->height() - 5).rgb();
        for (int y = 50; y < picture->height() / 2; y += 2) {
            for (int x = 10; x < picture->width() - 10; x += 2) {
                if (!WidgetSnapshot::near(picture->pixel(x, y).rgb(), background, 40)) return true;
            }
        }
        return false;
    });
    if (picture) {
        EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / name));
    }
    return picture;
}

}  // namespace velmora::pagetest
