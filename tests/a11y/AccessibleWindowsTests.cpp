// The application's window over a real model and the fake computer, with the
// accessibility layer on and a screen reader in another process. Right after
// each sheet or dialog closes and each screen change, the reader reads the
// whole tree at once, several times in a row, and also asks for the windows
// it counted just before the change, as a reader whose count is a moment
// old does. The process must answer every time; a crash ends the test.
//
// Sheets are also closed again and again while the reader asks without
// pause for the last window it counted with the sheet shown: a closed sheet
// still in GTK's list of windows, even for one turn of the loop, is what
// such a question reaches.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/page/PageScreen.h"
#include "VelmoraApp/models/WaitingClientsModel.h"
#include "VelmoraApp/ui/shell/RootView.h"
#include "VelmoraApp/ui/shell/ShellCommands.h"
#include "VelmoraApp/models/SettingsContent.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "tests/a11y/AccessibleTreeReading.h"
#include "tests/gui/KeyPress.h"
#include "tests/gui/ShellTesting.h"

using namespace velmora;
using namespace velmora::a11ytest;
using namespace velmora::pagetest;
using namespace velmora::shelltest;

namespace {

constexpr int readsInARow = 3;
// Each way of closing a sheet, this many times under a reader that keeps
// asking: a sheet left hidden in GTK's list for a turn of the loop crashed
// the process within the first two closes in every run.
constexpr int closesUnderQuestions = 5;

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
    explicit AccessibleWindows(TestApp::Sheets sheets = {}) : world_(sheets) {}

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

    // `open` shows a sheet and returns it; `close` closes it, after which
    // `closed` comes true. Each round the reader counts the windows with the
    // sheet shown, then asks for the last of them without pause until the
    // sheet has closed.
    void closeUnderQuestions(const std::string& what, const std::function<Gtk::Window*()>& open,
                             const std::function<void(Gtk::Window&)>& close, const std::function<bool()>& closed,
                             int rounds = closesUnderQuestions) {
        SCOPED_TRACE(what);
        long answers = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Gtk::Window* sheet = open();
            ASSERT_NE(sheet, nullptr);
            ASSERT_TRUE(WidgetSnapshot::waitForFrames(*sheet));
            ASSERT_TRUE(reader_->count());
            ASSERT_TRUE(reader_->press());
            close(*sheet);
            ASSERT_TRUE(MainLoopPump::runUntil(closed));
            const auto answered = reader_->release();
            ASSERT_TRUE(answered);
            answers += *answered;
        }
        // The reader did ask while the sheets closed.
        EXPECT_GT(answers, 0);
        EXPECT_TRUE(reader_->walkRepeatedly(readsInARow));
    }

    // The sheet that `start` brings up over the application's window.
    Gtk::Window* sheetAfter(const std::function<void()>& start) {
        start();
        Gtk::Window* sheet = nullptr;
        MainLoopPump::runUntil([&] { return (sheet = shownSheet()) != nullptr; });
        return sheet;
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

    // What the reader finds focused in the window. A sheet that has just
    // closed may still take the keyboard as the window is given it, so it is
    // given again while the reader finds no focus; this never moves the
    // focus inside the window.
    std::optional<std::string> focusWithTheKeyboard() {
        std::optional<std::string> focused;
        EXPECT_TRUE(MainLoopPump::runUntil(
            [&] {
                if (!giveKeyboardFocus(*window_)) return false;
                focused = reader_->focused();
                return focused != "none";
            },
            std::chrono::seconds(30)));
        return focused;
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

TEST_F(AccessibleWindows, OutboxSheetClosedByDoneByTheWindowManagerByEscapeOrBeforeItDrew) {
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

        ASSERT_NO_FATAL_FAILURE(presentOutbox());
        readAcross("Escape", [&] {
            ASSERT_TRUE(pressKey(*root_->shell()->outboxSheet(), GDK_KEY_Escape));
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return !world_.model->outbox().isPresented(); }));
        });
        EXPECT_EQ(root_->shell()->outboxSheet(), nullptr);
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

// "Sign in" pressed from the keyboard. Once the Home page has told whether
// the computer has an agent page, and the Agent tab came (a fresh profile)
// or went (one that knew an agent), a screen reader finds the keyboard on
// the selected tab, and Space there is Home again, not another tab.
TEST_F(AccessibleWindows, AfterSigningInFromTheKeyboardTheSelectedTabHasTheFocus) {
    for (const bool agentKnown : {false, true}) {
        SCOPED_TRACE(agentKnown ? "an agent known, none found now" : "a fresh profile, an agent found");
        if (agentKnown) {
            bool done = false;
            world_.model->signOut([&] { done = true; });
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return done && phase() == AppPhase::Case::welcome; }));
            world_.defaults().setString(ShellView::agentHostKey, "localhost");
            world_.computer.setDefault(FakeComputer::agentEndpoint,
                                       [](const RecordedRequest&) { return FakeAnswer{404, {}, ""}; });
        }
        Gtk::Widget* signInButton = findShown("velmora-sign-in");
        ASSERT_NE(signInButton, nullptr);
        ASSERT_TRUE(signInButton->grab_focus());
        ASSERT_TRUE(pressKey(*window_, GDK_KEY_Return));
        ASSERT_TRUE(MainLoopPump::runUntil(
            [&] { return root_->shell() != nullptr && !*world_.model->isSigningIn(); }));
        const std::size_t tabs = agentKnown ? 2 : 3;
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().tabs.size() == tabs; },
                                           std::chrono::seconds(30)));
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*window_));
        // The sign-in sheet has closed: the desktop gives the window the
        // keyboard back, and the bus hears of it a little later.
        EXPECT_EQ(focusWithTheKeyboard(), "page-tab selected Home");
        if (!agentKnown) {
            auto shot = WidgetSnapshot::take(*window_);
            ASSERT_TRUE(shot);
            EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "shell-focus-after-sign-in.png"));
        }

        ASSERT_TRUE(pressKey(*window_, GDK_KEY_space));
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return root_->shell()->homeAgain() == 1; }))
            << "Space chose another tab";
        EXPECT_EQ(*world_.model->selectedTab(), ShellTab::home);
    }
}

// Ctrl+3, Ctrl+2 and the menu's first item each show another tab: the
// reader finds the keyboard on that tab, and Space there keeps it.
TEST_F(AccessibleWindows, TheFocusFollowsTheTabThatTheKeysOrTheMenuSelect) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // A fresh profile: the Agent tab comes once the Home page has found it.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().tabs.size() == 3; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*window_));
    ASSERT_EQ(focusWithTheKeyboard(), "page-tab selected Home");
    ShellCommands commands(app_);
    std::vector<std::string> selections;
    auto following = world_.model->selectedTab().changed().connect(
        [&](const ShellTab& tab) { selections.emplace_back(toText(tab)); });

    const struct {
        const char* what;
        std::function<void()> choose;
        ShellTab tab;
        std::string focused;
    } steps[] = {
        {"Ctrl+3", [&] { ASSERT_TRUE(pressKey(*window_, GDK_KEY_Control_L, GDK_KEY_3)); }, ShellTab::settings,
         "page-tab selected Settings"},
        {"Ctrl+2", [&] { ASSERT_TRUE(pressKey(*window_, GDK_KEY_Control_L, GDK_KEY_2)); }, ShellTab::agent,
         "page-tab selected Agent"},
        {"the menu's first item", [&] { app_->activate_action(ShellCommands::tabAction(0)); }, ShellTab::home,
         "page-tab selected Home"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        commands.setTarget(targets_.last());
        step.choose();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return *world_.model->selectedTab() == step.tab; },
                                           std::chrono::seconds(30)));
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*window_));
        EXPECT_EQ(focusWithTheKeyboard(), step.focused);
        if (step.tab == ShellTab::settings) {
            auto shot = WidgetSnapshot::take(*window_);
            ASSERT_TRUE(shot);
            EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "shell-focus-after-ctrl-3.png"));
            // Space on the tab the focus is on; the next shortcut shows
            // that it has been handled.
            selections.clear();
            ASSERT_TRUE(pressKey(*window_, GDK_KEY_space));
        }
    }
    following.disconnect();
    EXPECT_EQ(selections, (std::vector<std::string>{"agent", "home"})) << "Space chose another tab";
}

// With no stored sign-in at the start, and after a sign-out, Return signs in.
TEST_F(AccessibleWindows, SignInHasTheFocusAtTheStartAndAfterASignOut) {
    for (const bool signedOut : {false, true}) {
        SCOPED_TRACE(signedOut ? "after a sign-out" : "at the start");
        if (signedOut) {
            bool done = false;
            world_.model->signOut([&] { done = true; });
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return done && phase() == AppPhase::Case::welcome; },
                                               std::chrono::seconds(30)));
        }
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*window_));
        EXPECT_EQ(focusWithTheKeyboard(), std::string("push-button unselected Sign in"));
        if (!signedOut) {
            auto shot = WidgetSnapshot::take(*window_);
            ASSERT_TRUE(shot);
            EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "welcome-focus-at-start.png"));
        }
        ASSERT_TRUE(pressKey(*window_, GDK_KEY_Return));
        EXPECT_TRUE(MainLoopPump::runUntil(
            [&] { return root_->shell() != nullptr && !*world_.model->isSigningIn(); }, std::chrono::seconds(30)))
            << "Return did not sign in";
    }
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

// The desktop's own sign-in or review sheet.
class AccessibleWindowsWithSheets : public AccessibleWindows {
protected:
    explicit AccessibleWindowsWithSheets(TestApp::Sheets sheets) : AccessibleWindows(sheets) {}

    // Closing the sheet by its Cancel, by the window manager and by Escape.
    void closeEachWay(const std::function<Gtk::Window*()>& open, const std::function<bool()>& closed) {
        closeUnderQuestions("Cancel", open, [](Gtk::Window& sheet) { click(findNamed(sheet, "velmora-sheet-cancel")); },
                            closed);
        closeUnderQuestions("closed by the window manager", open,
                            [](Gtk::Window& sheet) { gtk_window_close(sheet.gobj()); }, closed);
        closeUnderQuestions("Escape", open,
                            [](Gtk::Window& sheet) { EXPECT_TRUE(pressKey(sheet, GDK_KEY_Escape)); }, closed);
    }
};

class AccessibleWindowsWithSignInSheet : public AccessibleWindowsWithSheets {
protected:
    AccessibleWindowsWithSignInSheet() : AccessibleWindowsWithSheets({.signIn = true}) {}
};

class AccessibleWindowsWithReviewSheet : public AccessibleWindowsWithSheets {
protected:
    AccessibleWindowsWithReviewSheet() : AccessibleWindowsWithSheets({.review = true}) {}
};

TEST_F(AccessibleWindowsWithSignInSheet, FromTheWelcomeScreenClosedEachWayWhileAReaderKeepsAsking) {
    const auto open = [&] { return sheetAfter([] { click(findShown("velmora-sign-in")); }); };
    closeEachWay(open, [&] { return shownSheet() == nullptr && !world_.model->isSigningIn().get(); });
    EXPECT_EQ(phase(), AppPhase::Case::welcome);
}

// The sheet left by Escape: "Sign in" has the keyboard again, and Return
// brings the sheet back.
TEST_F(AccessibleWindowsWithSignInSheet, SignInHasTheFocusAgainAfterEscapeFromTheSheet) {
    Gtk::Widget* signInButton = findShown("velmora-sign-in");
    ASSERT_NE(signInButton, nullptr);
    ASSERT_TRUE(signInButton->grab_focus());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(pressKey(*window_, GDK_KEY_Return));
        Gtk::Window* sheet = nullptr;
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return (sheet = shownSheet()) != nullptr; }, std::chrono::seconds(30)))
            << "Return did not open the sheet";
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(*sheet));
        ASSERT_TRUE(pressKey(*sheet, GDK_KEY_Escape));
        ASSERT_TRUE(MainLoopPump::runUntil(
            [&] { return shownSheet() == nullptr && !*world_.model->isSigningIn(); }, std::chrono::seconds(30)));
        EXPECT_EQ(focusWithTheKeyboard(), std::string("push-button unselected Sign in"));
    }
    EXPECT_EQ(phase(), AppPhase::Case::welcome);
}

TEST_F(AccessibleWindowsWithReviewSheet, FromSettingsClosedEachWayWhileAReaderKeepsAsking) {
    world_.approvals.setWaiting({{"Desk", 600}});
    ASSERT_NO_FATAL_FAILURE(signIn());
    click(findShown("velmora-tab-settings"));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return world_.model->waiting().clientList().size() == 1; }));
    const std::string review = "velmora-waiting-review-" + std::to_string(world_.model->waiting().clientList()[0].id);
    const auto ready = [&] {
        Gtk::Widget* button = findShown(review);
        return shownSheet() == nullptr && button != nullptr && button->get_sensitive();
    };
    ASSERT_TRUE(MainLoopPump::runUntil(ready));
    closeEachWay([&] { return sheetAfter([&] { click(findShown(review)); }); }, ready);
}

TEST_F(AccessibleWindows, SavePanelOfADownloadCancelledOrClosedByTheWindowManager) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return targets_.last().canReload; }, std::chrono::seconds(30)));
    root_->shell()->openInHome(world_.page("/pages/links"));
    WebKitWebView* page = nullptr;
    ASSERT_TRUE(MainLoopPump::runUntil(
        [&] {
            page = webViewIn(*root_->shell());
            const char* title = page != nullptr ? webkit_web_view_get_title(page) : nullptr;
            return title != nullptr && std::string(title) == "links" && !webkit_web_view_is_loading(page);
        },
        std::chrono::seconds(30)));
    const auto open = [&] {
        return sheetAfter([&] {
            webkit_web_view_evaluate_javascript(page, "document.getElementById('attachment').click();", -1, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
    };
    // Each close is a download of its own: fewer rounds.
    const int rounds = 3;
    const auto closed = [&] { return shownSheet() == nullptr; };
    closeUnderQuestions("Cancel", open,
                        [](Gtk::Window& panel) { gtk_dialog_response(GTK_DIALOG(panel.gobj()), GTK_RESPONSE_CANCEL); },
                        closed, rounds);
    closeUnderQuestions("closed by the window manager", open,
                        [](Gtk::Window& panel) { gtk_window_close(panel.gobj()); }, closed, rounds);
}

}  // namespace
