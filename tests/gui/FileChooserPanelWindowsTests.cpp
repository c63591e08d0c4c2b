// GTK's own chooser window behind a save or open panel leaves the list of
// toplevels, which screen readers are shown, as soon as the panel has its
// answer or is dismissed, even while whoever opened it still holds it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "VelmoraApp/ui/dialogs/FileChooserOpenPanel.h"
#include "VelmoraApp/ui/dialogs/FileChooserSavePanel.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

// GTK's file chooser windows in its list of toplevels, shown or hidden.
int chooserWindows() {
    int found = 0;
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (GTK_IS_FILE_CHOOSER(window->gobj())) ++found;
    }
    return found;
}

GtkDialog* shownChooser() {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (GTK_IS_FILE_CHOOSER(window->gobj()) && window->get_visible()) return GTK_DIALOG(window->gobj());
    }
    return nullptr;
}

struct Ending {
    const char* name;
    // Ends the shown panel; `dismiss` takes it away as its owner does.
    std::function<void(GtkDialog* chooser, const std::function<void()>& dismiss)> end;
};

const Ending endings[] = {
    {"Cancel", [](GtkDialog* chooser, const auto&) { gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL); }},
    {"closed by the window manager", [](GtkDialog* chooser, const auto&) { gtk_window_close(GTK_WINDOW(chooser)); }},
    {"dismissed by its owner", [](GtkDialog*, const auto& dismiss) { dismiss(); }},
};

TEST(FileChooserPanelWindows, TheSavePanelsWindowGoesOnceAnsweredOrClosed) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ASSERT_EQ(chooserWindows(), 0);
    FileChooserSavePanel presenter;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        bool answered = false;
        auto panel = presenter.show("report.pdf", [&](const std::optional<std::filesystem::path>& chosen) {
            EXPECT_EQ(chosen, std::nullopt);
            answered = true;
        });
        ASSERT_TRUE(MainLoopPump::runUntil([] { return shownChooser() != nullptr; }));
        ending.end(shownChooser(), [&] { panel->close(); });
        EXPECT_EQ(chooserWindows(), 0);
        MainLoopPump::runPending();
        EXPECT_EQ(chooserWindows(), 0);
        // A dismissal answers nobody: its owner runs its cancel path itself.
        EXPECT_EQ(answered, std::string(ending.name) != "dismissed by its owner");
    }
}

TEST(FileChooserPanelWindows, TheOpenPanelsWindowGoesOnceAnsweredOrClosed) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ASSERT_EQ(chooserWindows(), 0);
    FileChooserOpenPanel presenter;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        std::optional<OpenPanelRequest::Answer> answer;
        const auto dismiss = presenter.present(nullptr, OpenPanelRequest(false),
                                               [&](OpenPanelRequest::Answer given) { answer = std::move(given); });
        ASSERT_TRUE(MainLoopPump::runUntil([] { return shownChooser() != nullptr; }));
        ending.end(shownChooser(), dismiss);
        EXPECT_EQ(chooserWindows(), 0);
        MainLoopPump::runPending();
        EXPECT_EQ(chooserWindows(), 0);
        // Answered as cancelled (no files); a dismissal answers nobody.
        const bool dismissed = std::string(ending.name) == "dismissed by its owner";
        EXPECT_EQ(answer.has_value(), !dismissed);
        if (answer) {
            EXPECT_EQ(*answer, OpenPanelRequest::cancelled());
        }
    }
}

}  // namespace
