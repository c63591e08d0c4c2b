// The install-as-web-application sheet on the test display: the page's
// address, the three numbered steps in the words of the browser that takes
// the page, and what Cancel and Continue hand on, down to the launcher seam
// that takes the page to the browser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "VelmoraApp/ui/sheets/AddToHomeScreenSheet.h"
#include "tests/support/AccessibleControls.h"
#include "tests/gui/PageScreenTesting.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
using velmora::findNamed;
using velmora::pagetest::showing;

namespace {

// Plays the desktop's part: each request to open a page becomes one line of text, "with <desktop
// file id> <address>" or "default <address>". The lines keep the order of the calls, so one
// comparison checks which browser was asked, for what, and when.
class RecordingLauncher : public DesktopLauncher {
public:
    bool has(std::string_view) override { return installed; }
    // Recorded before the answer is known, so a refused request shows up too. The false returned
    // while nothing is installed is what sends the caller on to openWithDefault.
    bool openWith(std::string_view desktopFileId, const Url& url) override {
        calls.push_back("with " + std::string(desktopFileId) + " " + url.text());
        return installed;
    }
    void openWithDefault(const Url& url) override { calls.push_back("default " + url.text()); }

    // One switch for both has and openWith, whatever file id is asked about.
    bool installed = true;
    std::vector<std::string> calls;
};

// A null pointer and a widget that is no label both come back as "<no label>", so a missing widget
// fails the comparison with readable text instead of crashing the test.
std::string textOf(Gtk::Widget* widget) {
    auto* label = dynamic_cast<Gtk::Label*>(widget);
    return label != nullptr ? std::string(label->get_text()) : std::string("<no label>");
}

// The labels of a step row, in order: its number and its sentence.
std::vector<std::string> rowTexts(Gtk::Widget& row) {
    std::vector<std::string> texts;
    // Direct children only. A child that is no label still adds an entry, so an extra widget in
    // the row makes the comparison fail.
    for (auto* child = row.get_first_child(); child != nullptr; child = child->get_next_sibling())
        texts.push_back(textOf(child));
    return texts;
}

class AddToHomeScreenSheetTest : public testing::Test {
protected:
    void SetUp() override {
        app_ = GtkTestApplication::get();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // therefore copes with a sheet that was never opened.
        ASSERT_TRUE(app_);
    }

    // The sheet's callbacks write to the fixture's fields, so the sheet must not outlive the
    // fixture. The reference returned is good until sheet_ is reset or open is called again.
    AddToHomeScreenSheet& open(HomeScreenPage page,
                               AddToHomeScreenSheet::Browser browser = AddToHomeScreenSheet::Browser::gnomeWeb) {
        // As the page screen presents it: Continue ends the presentation,
        // then hands the page over.
        sheet_ = std::make_unique<AddToHomeScreenSheet>(
            page, browser,
            [this, url = page.url] {
                // The tests wait for this entry. The rest of the handler runs before the main loop
                // gives control back, so once a test sees "continue" the sheet is already hidden
                // and the launcher already called.
                events_.push_back("continue");
                sheet_->set_visible(false);
                AddToHomeScreenSheet::openInBrowser(url, launcher_);
            },
            [this] { events_.push_back("dismiss"); });
        app_->add_window(*sheet_);
        sheet_->present();
        return *sheet_;
    }

    void TearDown() override {
        // Null when a test has already taken its sheet down. Destroying the window comes before
        // freeing its object, and the pending events are run last so that none are left for the
        // next test.
        if (sheet_) sheet_->destroy();
        sheet_.reset();
        MainLoopPump::runPending();
    }

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<AddToHomeScreenSheet> sheet_;
    RecordingLauncher launcher_;
    std::vector<std::string> events_;
};

TEST_F(AddToHomeScreenSheetTest, ShowsTheAddressAndThreeNumberedStepsForEachKindOfPageAndBrowser) {
    using Browser = AddToHomeScreenSheet::Browser;
    struct Case {
        HomeScreenPage page;
        Browser browser;
        const char* address;
        const char* firstStep;
        const char* continueTitle;
        const char* picture;
    };
    const Case cases[] = {
        {{HomeScreenPage::Kind::home, *Url::parse("https://box.example/")}, Browser::defaultBrowser, "box.example",
         "Your browser opens Home. Sign in if it asks: it does not share this app's sign-in.",
         "Continue in your browser", "add-to-dock-sheet-default-browser.png"},
        {{HomeScreenPage::Kind::thing, *Url::parse("https://a1.box.example/notes/caf%C3%A9%20list")},
         Browser::gnomeWeb, "a1.box.example/notes/café list",
         "GNOME Web opens this page. Sign in if it asks: it does not share this app's sign-in.",
         "Continue in GNOME Web", "add-to-dock-sheet.png"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.address);
        AddToHomeScreenSheet& sheet = open(each.page, each.browser);
        EXPECT_EQ(sheet.get_title(), "Install as Web Application");
        EXPECT_TRUE(sheet.get_modal());
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(sheet));
        EXPECT_TRUE(showing(findNamed(sheet, "velmora-add-to-dock")));
        EXPECT_EQ(textOf(findNamed(sheet, "velmora-add-to-dock-address")), each.address);

        const auto steps = sheet.steps();
        // Fatal on purpose: the lines below index three steps.
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0].text, each.firstStep);
        for (std::size_t position = 0; position < 3; ++position) {
            // Widget names count from zero and the shown numbers from one: the row named "step-0"
            // must read "1", then the first sentence.
            Gtk::Widget* row = findNamed(sheet, "velmora-add-to-dock-step-" + std::to_string(position));
            ASSERT_TRUE(showing(row));
            EXPECT_EQ(rowTexts(*row), (std::vector<std::string>{std::to_string(position + 1), steps[position].text}));
        }
        // The name a fourth row would have, so no further row follows the three.
        EXPECT_EQ(findNamed(sheet, "velmora-add-to-dock-step-3"), nullptr);

        auto* cancel = dynamic_cast<Gtk::Button*>(findNamed(sheet, "velmora-add-to-dock-cancel"));
        auto* next = dynamic_cast<Gtk::Button*>(findNamed(sheet, "velmora-add-to-dock-continue"));
        ASSERT_NE(cancel, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(cancel->get_label(), "Cancel");
        EXPECT_EQ(next->get_label(), each.continueTitle);
        EXPECT_TRUE(showing(cancel));
        EXPECT_TRUE(showing(next));

        auto picture = WidgetSnapshot::take(sheet);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / each.picture));
        EXPECT_THAT(accessible::unnamedControls(sheet), ::testing::IsEmpty());
        // Ends this case's window before the next one opens. The reference and the button pointers
        // taken from it are dead after this.
        sheet_->destroy();
        sheet_.reset();
    }
}

TEST_F(AddToHomeScreenSheetTest, CancelAndClosingTheWindowOnlyDismiss) {
    AddToHomeScreenSheet& sheet = open({HomeScreenPage::Kind::home, *Url::parse("https://box.example/")});
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(sheet));
    dynamic_cast<Gtk::Button*>(findNamed(sheet, "velmora-add-to-dock-cancel"))->activate();
    // GTK delivers the click of an activated button a little later, from the main loop, so the
    // result has to be waited for.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !events_.empty(); }));
    // Nothing is pumped between this and the check, so closing must report the second "dismiss"
    // before it returns.
    sheet.close();
    EXPECT_EQ(events_, (std::vector<std::string>{"dismiss", "dismiss"}));
    EXPECT_TRUE(launcher_.calls.empty());
    EXPECT_TRUE(sheet.get_visible()) << "the presenter takes the sheet away";
}

TEST_F(AddToHomeScreenSheetTest, ContinueHandsThePageToGnomeWebOrElseTheDefaultBrowser) {
    const Url url = *Url::parse("https://a1.box.example/notes");
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "browser installed" : "browser missing");
        // Both rounds share one fixture, so what the first recorded is cleared before the second.
        events_.clear();
        launcher_.calls.clear();
        launcher_.installed = installed;
        AddToHomeScreenSheet& sheet = open({HomeScreenPage::Kind::thing, url});
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(sheet));
        dynamic_cast<Gtk::Button*>(findNamed(sheet, "velmora-add-to-dock-continue"))->activate();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return !events_.empty(); }));
        EXPECT_EQ(events_, std::vector<std::string>{"continue"});
        EXPECT_FALSE(sheet.get_visible()) << "closed before the browser opens";
        // With the browser installed this is the only call. With it missing, the same refused call
        // stays first and the default browser follows with the same address.
        std::vector<std::string> expected{"with org.gnome.Epiphany.desktop https://a1.box.example/notes"};
        if (!installed) expected.push_back("default https://a1.box.example/notes");
        EXPECT_EQ(launcher_.calls, expected);
        sheet_->destroy();
        sheet_.reset();
    }
}

}  // namespace
