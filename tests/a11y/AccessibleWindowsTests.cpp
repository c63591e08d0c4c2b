// The application's window over a real model and the fake computer, with the
// accessibility layer on and a screen reader in another process. Right after
// each sheet or dialog closes and each screen change, the reader reads the
// whole tree at once, several times in a row, and also asks for the windows
// it counted just before the change, as a reader whose count is a moment
// old does. The process must answer every time; a crash ends the test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <fstream>
#include <string>

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/page/PageScreen.h"
#include "VelmoraApp/ui/shell/RootView.h"
#include "VelmoraApp/models/SettingsContent.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "tests/a11y/AccessibleTreeReading.h"
#include "tests/gui/ShellTesting.h"

using namespace velmora;
using namespace velmora::a11ytest;
using namespace velmora::pagetest;
using namespace velmora::shelltest;

namespace {

constexpr int readsInARow = 3;

// The mapped widget of that name in any shown window (sheets and dialogs too).
Gtk::Widget* findShown(const std::string& name) {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->get_visible()) continue;
        if (auto* found = findNamed(*window, name); found && found->get_mapped()) return found;
    }
    return nullptr;
}

WebKitWebView* webViewIn(Gtk::Widget& root) {
    if (WEBKIT_IS_WEB_VIEW(root.gobj()) && root.get_mapped()) return WEBKIT_WEB_VIEW(root.gobj());
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = webViewIn(*child)) return found;
    }
    return nullptr;
}

class AccessibleWindows : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = GtkTestApplication::get();
        ASSERT_TRUE(app_);
        DesignTokens::install();
        root_ = std::make_unique<RootView>(*world_.model, targets_.sink(), world_.parts());
        window_ = std::make_unique<Gtk::Window>();
        window_->set_title("Velmora");
        window_->set_default_size(900, 640);
        window_->set_child(*root_);
        app_->add_window(*window_);
        window_->present();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return phase() == AppPhase::Case::welcome; }));
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*window_));
        reader_ = std::make_unique<AccessibleTreeReader>();
        ASSERT_TRUE(reader_->found());
    }

    void TearDown() override {
        reader_.reset();
        if (window_) {
            window_->unset_child();
            window_->hide();
        }
        root_.reset();
        window_.reset();
        MainLoopPump::runPending();
    }

    AppPhase::Case phase() const { return world_.model->phase()->kind(); }

    // `change` happens while the reader holds a count of windows taken just
    // before; then it reads them, and the whole tree, at once.
    void readAcross(const std::string& what, const std::function<void()>& change) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(reader_->count());
        change();
        EXPECT_TRUE(reader_->readCountedWindows());
        EXPECT_TRUE(reader_->walkRepeatedly(readsInARow));
    }

    void signIn() {
        bool done = false;
        world_.model->signIn([&] { done = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
        ASSERT_NE(root_->shell(), nullptr);
    }

    // Items as the share tool leaves them, refused by the computer, so that
    // they stay in the outbox as rows.
    void shareItems(int count) {
        auto store = SendOutboxStore::forAppGroup("group.shell");
        ASSERT_TRUE(store);
        for (int i = 0; i < count; ++i) {
            const std::string id(32, static_cast<char>('a' + i));
            const auto payload = store->scratchFile();
            ASSERT_TRUE(payload);
            { std::ofstream(*payload) << "bytes"; }
            const auto draft = SendDraft::make(id, "https://" + world_.signedInComputer().origin.host(),
                                               "notes-" + std::to_string(i) + ".txt", 5, std::string(64, '0'),
                                               SendDraft::Kind::file, Date{1'700'000'000.0 + i});
            ASSERT_TRUE(store->save(draft, *payload));
            store->setStatus(SendStatus::failed(SendFailure::refused("Not now.")), id);
        }
        world_.model->outbox().reload();
        ASSERT_EQ(world_.model->outbox().items().size(), static_cast<std::size_t>(count));
    }

    void presentOutbox() {
        world_.model->outbox().setPresented(true);
        Gtk::Window* sheet = root_->shell()->outboxSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*sheet));
    }

    void openSignOutConfirmation() {
        click(findShown(std::string(SettingsContent::signOutIdentifier)));
        auto* dialog = findShown("velmora-settings-sign-out-dialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*dialog));
    }

    // The sheet shown over the application's window, if any.
    Gtk::Window* shownSheet() const {
        for (auto* window : Gtk::Window::list_toplevels()) {
            if (window != window_.get() && window->get_visible()) return window;
        }
        return nullptr;
    }

    Glib::RefPtr<Gtk::Application> app_;
    TestApp world_;
    PublishedTargets targets_;
    std::unique_ptr<RootView> root_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<AccessibleTreeReader> reader_;
};

TEST_F(AccessibleWindows, OutboxSheetClosedByDoneByTheWindowManagerOrBeforeItDrew) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(shareItems(2));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(presentOutbox());
        readAcross("Done", [&] { click(findNamed(*root_->shell()->outboxSheet(), "velmora-send-done")); });
        EXPECT_FALSE(world_.model->outbox().isPresented());
        EXPECT_EQ(root_->shell()->outboxSheet(), nullptr);

        ASSERT_NO_FATAL_FAILURE(presentOutbox());
        readAcross("closed by the window manager", [&] { gtk_window_close(root_->shell()->outboxSheet()->gobj()); });
        EXPECT_FALSE(world_.model->outbox().isPresented());
    }
    readAcross("presented and closed before it drew", [&] {
        world_.model->outbox().setPresented(true);
        ASSERT_NE(root_->shell()->outboxSheet(), nullptr);
        world_.model->outbox().close();
    });
}

TEST_F(AccessibleWindows, ScreenChangesTabsComputerPagesAndTheSignOutConfirmation) {
    ASSERT_TRUE(reader_->walkRepeatedly(readsInARow));
    readAcross("welcome to shell", [&] { signIn(); });
    readAcross("Settings tab", [&] { click(findShown("velmora-tab-settings")); });
    readAcross("Home tab", [&] { click(findShown("velmora-tab-home")); });
    readAcross("Settings tab again", [&] { click(findShown("velmora-tab-settings")); });

    const std::string pageRow = SettingsContent::pageIdentifier(ComputerPage::settings);
    readAcross("computer page opened", [&] { click(findShown(pageRow)); });
    readAcross("computer page closed", [&] { targets_.last().back(); });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return findShown(pageRow) != nullptr; }));

    ASSERT_NO_FATAL_FAILURE(openSignOutConfirmation());
    readAcross("sign-out cancelled", [&] { click(findShown("velmora-settings-sign-out-cancel")); });
    ASSERT_NO_FATAL_FAILURE(openSignOutConfirmation());
    readAcross("sign-out confirmation closed by the window manager",
               [&] { gtk_window_close(GTK_WINDOW(findShown("velmora-settings-sign-out-dialog")->gobj())); });
    ASSERT_NO_FATAL_FAILURE(openSignOutConfirmation());
    readAcross("signed out to welcome", [&] {
        click(findShown(std::string(SettingsContent::signOutConfirmIdentifier)));
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return phase() == AppPhase::Case::welcome; }));
    });
    EXPECT_EQ(root_->shell(), nullptr);
}

TEST_F(AccessibleWindows, SharingAndAddToAppSheetsAndPageDialogs) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().canReload; }, std::chrono::seconds(30)));
    root_->shell()->openInHome(*Url::parse(world_.computer.url("/pages/lamp")));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return findNamed(*window_, "velmora-home-sharing") != nullptr; },
                                       std::chrono::seconds(30)));

    for (const char* item : {"velmora-home-sharing", "velmora-home-add-to-dock"}) {
        SCOPED_TRACE(item);
        click(findNamed(*window_, item));
        Gtk::Window* sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*sheet));
        readAcross("sheet closed", [&] { gtk_window_close(sheet->gobj()); });
        EXPECT_EQ(shownSheet(), nullptr);
    }

    WebKitWebView* page = webViewIn(*root_->shell());
    ASSERT_NE(page, nullptr);
    webkit_web_view_evaluate_javascript(page, "alert('Saved')", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return findShown("velmora-page-dialog-ok") != nullptr; }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*findShown("velmora-page-dialog")));
    readAcross("page dialog answered", [&] { click(findShown("velmora-page-dialog-ok")); });
    EXPECT_EQ(findShown("velmora-page-dialog"), nullptr);
}

}  // namespace
