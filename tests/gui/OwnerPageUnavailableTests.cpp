/*
 * Tests the view that stands in for an owner page which cannot be shown, in its failed and its
 * not-offered form. The fixture builds the view with callbacks that count retries and collect
 * opened addresses, and puts it in a window. The tests then find widgets by name, compare texts,
 * style classes and mapped state, and activate buttons, running the main loop until a callback has
 * left its mark. The last test lays both forms side by side and checks how they read in the light
 * and dark appearances.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/ui/page/OwnerPageUnavailable.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/ScreenTest.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;

namespace {

constexpr const char* homeDetail = "Your computer may be restarting or offline. Settings still opens.";

// The buttons under `root`, in the order shown.
std::vector<Gtk::Button*> buttonsUnder(Gtk::Widget& root) {
    std::vector<Gtk::Button*> out;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        // The search does not go inside a button it has found, so a button's inner widgets add
        // nothing to the count. Other widgets are searched depth first, and `root` itself is not
        // tested.
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) {
            out.push_back(button);
        } else {
            auto inner = buttonsUnder(*child);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

// A null widget or one that is no label records a failure and gives an empty string. So a
// comparison with an empty text cannot hide a missing label: the test fails all the same.
std::string textOf(Gtk::Widget* widget) {
    auto* label = dynamic_cast<Gtk::Label*>(widget);
    EXPECT_NE(label, nullptr);
    return label ? std::string(label->get_text()) : std::string();
}

class OwnerPageUnavailableTest : public ScreenTest {
protected:
    // The callbacks hold `this`, so a view must go before the fixture does; the tests keep theirs
    // in locals, which end with the test body.
    std::unique_ptr<OwnerPageUnavailable> make(OwnerPageUnavailable::Reason reason, const std::string& name,
                                               const std::string& detail, const std::string& identifier) {
        return std::make_unique<OwnerPageUnavailable>(
            reason, name, detail, address_, identifier, [this] { ++retries_; },
            [this](const Url& url) { opened_.push_back(url.text()); });
    }

    void show(Gtk::Widget& child) {
        // A failed assertion here returns from this helper alone, and the calling test runs on to
        // its next check.
        ASSERT_TRUE(present(child, {.title = "Page unavailable", .onCanvas = true}));
    }

    // The port and the query are there so that a test can see the address reach the opener whole.
    // The parse result is dereferenced unchecked, so the text must stay a valid address.
    Url address_ = *Url::parse("https://owner.example.test:8443/home?tab=1");
    int retries_ = 0;
    std::vector<std::string> opened_;
};

TEST_F(OwnerPageUnavailableTest, TheFailedFormShowsTheCallersTextsAndOnlyTryAgain) {
    auto view = make(OwnerPageUnavailable::Reason::failed, "Home", homeDetail, "velmora-home");
    show(*view);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view));

    EXPECT_EQ(view->get_name(), "velmora-home-failure");
    EXPECT_EQ(textOf(findNamed(*view, "velmora-home-heading")), "Home did not answer.");
    EXPECT_EQ(textOf(findNamed(*view, "velmora-home-description")), homeDetail);
    // The opener callback is passed to this form too; the reason alone decides that no browser
    // button appears.
    EXPECT_EQ(findNamed(*view, "velmora-home-open-in-safari"), nullptr);
    const auto buttons = buttonsUnder(*view);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->get_name(), "velmora-home-retry");
    EXPECT_EQ(buttons[0]->get_label(), "Try Again");
    EXPECT_TRUE(buttons[0]->get_mapped());

    buttons[0]->activate();
    // GTK shows an activated button as pressed for a moment before it emits the click, so the
    // count is still 0 right after activate() and the main loop has to run.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return retries_ > 0; }));
    EXPECT_EQ(retries_, 1);
    EXPECT_THAT(opened_, ::testing::IsEmpty());
}

TEST_F(OwnerPageUnavailableTest, TheNotOfferedFormOpensTheAddressBeforeOfferingTryAgain) {
    auto view = make(OwnerPageUnavailable::Reason::notOffered, "Home", homeDetail, "velmora-home");
    show(*view);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view));

    EXPECT_EQ(view->get_name(), "velmora-home-not-offered");
    EXPECT_EQ(textOf(findNamed(*view, "velmora-home-heading")), "Home cannot open here yet.");
    // homeDetail was passed here as well, yet the expected text is the form's own explanation, not
    // the caller's detail.
    EXPECT_EQ(textOf(findNamed(*view, "velmora-home-description")),
              "Your computer signed this device in, but its software is too old to open Home in the app. "
              "Update it from Home in a browser, then try again.");
    const auto buttons = buttonsUnder(*view);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_name(), "velmora-home-open-in-safari");
    EXPECT_EQ(buttons[0]->get_label(), "Open in Browser");
    // The filled style marks opening the browser as the main action; Try Again comes second and
    // must lack it.
    EXPECT_TRUE(buttons[0]->has_css_class("velmora-pill-filled"));
    EXPECT_EQ(buttons[1]->get_name(), "velmora-home-retry");
    EXPECT_EQ(buttons[1]->get_label(), "Try Again");
    EXPECT_FALSE(buttons[1]->has_css_class("velmora-pill-filled"));

    buttons[0]->activate();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return !opened_.empty(); }));
    EXPECT_THAT(opened_, ::testing::ElementsAre("https://owner.example.test:8443/home?tab=1"));
    EXPECT_EQ(retries_, 0);
    // Opening reports nothing back: the view stays as it was.
    EXPECT_EQ(buttonsUnder(*view).size(), 2u);
    // `buttons` was gathered before the first activation, so this pointer relies on the view
    // keeping its widgets rather than building them anew.
    buttons[1]->activate();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return retries_ > 0; }));
    EXPECT_EQ(retries_, 1);
    // Still 1 from the first button: trying again must not open the address a second time.
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(OwnerPageUnavailableTest, AnEmptyDetailLeavesTheHeadingAndTryAgainAndMarkupStaysText) {
    auto view = make(OwnerPageUnavailable::Reason::failed, "<b>Logs</b> & more", "", "velmora-computer-page");
    show(*view);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view));

    auto* heading = dynamic_cast<Gtk::Label*>(findNamed(*view, "velmora-computer-page-heading"));
    ASSERT_NE(heading, nullptr);
    // Parsed as markup, the tags would be missing from this text, and the bare & would not parse
    // at all.
    EXPECT_EQ(heading->get_text(), "<b>Logs</b> & more did not answer.");
    EXPECT_FALSE(heading->get_use_markup());
    EXPECT_TRUE(heading->get_mapped());
    // With no detail the description label is still in the tree, merely empty; textOf would record
    // a failure if it were gone.
    EXPECT_EQ(textOf(findNamed(*view, "velmora-computer-page-description")), "");
    auto* retry = findNamed(*view, "velmora-computer-page-retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->get_mapped());
}

// Both forms read in each appearance; the pictures are kept for a person to look at.
TEST_F(OwnerPageUnavailableTest, BothFormsReadInBothAppearances) {
    Gtk::Box sheet(Gtk::Orientation::HORIZONTAL, 0);
    sheet.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    sheet.set_homogeneous(true);
    auto failed = make(OwnerPageUnavailable::Reason::failed, "Home", homeDetail, "velmora-home");
    // A second identifier keeps the widget names of the two forms apart within one tree.
    auto notOffered = make(OwnerPageUnavailable::Reason::notOffered, "Your agent", homeDetail, "velmora-agent");
    // Each form centred in a page-sized area, as over a web view.
    Gtk::Box failedArea, notOfferedArea;
    for (auto [area, view] : {std::pair{&failedArea, failed.get()}, {&notOfferedArea, notOffered.get()}}) {
        // Two areas of at least 440 by 360 make the sheet at least 880 wide, as it has no spacing.
        // The expand flags let the view fill its area instead of keeping its natural size.
        area->set_size_request(440, 360);
        view->set_hexpand(true);
        view->set_vexpand(true);
        area->append(*view);
        sheet.append(*area);
    }
    show(sheet);

    // Stops the test if the helper failed fatally, since such a failure ends just the helper.
    ASSERT_NO_FATAL_FAILURE(expectReadsInBothAppearances(sheet, "owner-page-unavailable"));
    EXPECT_THAT(accessible::unnamedControls(sheet), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(sheet), ::testing::IsEmpty());
}

}  // namespace
