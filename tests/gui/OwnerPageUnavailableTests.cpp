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
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;

namespace {

constexpr const char* homeDetail = "Your computer may be restarting or offline. Settings still opens.";

// The buttons under `root`, in the order shown.
std::vector<Gtk::Button*> buttonsUnder(Gtk::Widget& root) {
    std::vector<Gtk::Button*> out;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) {
            out.push_back(button);
        } else {
            auto inner = buttonsUnder(*child);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

std::string textOf(Gtk::Widget* widget) {
    auto* label = dynamic_cast<Gtk::Label*>(widget);
    EXPECT_NE(label, nullptr);
    return label ? std::string(label->get_text()) : std::string();
}

bool switchAppearance(Appearance appearance) {
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = appearance == Appearance::dark;
    return MainLoopPump::runUntil([&] { return DesignTokens::install().appearance() == appearance; });
}

class OwnerPageUnavailableTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = GtkTestApplication::get();
        ASSERT_TRUE(app_);
        DesignTokens::install();
        ASSERT_TRUE(switchAppearance(Appearance::light));
    }

    void TearDown() override {
        if (window_) {
            window_->unset_child();
        }
    }

    std::unique_ptr<OwnerPageUnavailable> make(OwnerPageUnavailable::Reason reason, const std::string& name,
                                               const std::string& detail, const std::string& identifier) {
        return std::make_unique<OwnerPageUnavailable>(
            reason, name, detail, address_, identifier, [this] { ++retries_; },
            [this](const Url& url) { opened_.push_back(url.text()); });
    }

    void show(Gtk::Widget& child) {
        window_ = std::make_unique<Gtk::Window>();
        window_->set_title("Page unavailable");
        window_->add_css_class(DesignTokens::backgroundClass(Palette::canvas));
        window_->set_child(child);
        app_->add_window(*window_);
        window_->present();
    }

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::Window> window_;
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
    EXPECT_EQ(findNamed(*view, "velmora-home-open-in-safari"), nullptr);
    const auto buttons = buttonsUnder(*view);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->get_name(), "velmora-home-retry");
    EXPECT_EQ(buttons[0]->get_label(), "Try Again");
    EXPECT_TRUE(buttons[0]->get_mapped());

    buttons[0]->activate();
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
    EXPECT_EQ(textOf(findNamed(*view, "velmora-home-description")),
              "Your computer signed this device in, but its software is too old to open Home in the app. "
              "Update it from Home in a browser, then try again.");
    const auto buttons = buttonsUnder(*view);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_name(), "velmora-home-open-in-safari");
    EXPECT_EQ(buttons[0]->get_label(), "Open in Browser");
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
    buttons[1]->activate();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return retries_ > 0; }));
    EXPECT_EQ(retries_, 1);
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(OwnerPageUnavailableTest, AnEmptyDetailLeavesTheHeadingAndTryAgainAndMarkupStaysText) {
    auto view = make(OwnerPageUnavailable::Reason::failed, "<b>Logs</b> & more", "", "velmora-computer-page");
    show(*view);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view));

    auto* heading = dynamic_cast<Gtk::Label*>(findNamed(*view, "velmora-computer-page-heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->get_text(), "<b>Logs</b> & more did not answer.");
    EXPECT_FALSE(heading->get_use_markup());
    EXPECT_TRUE(heading->get_mapped());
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
    auto notOffered = make(OwnerPageUnavailable::Reason::notOffered, "Your agent", homeDetail, "velmora-agent");
    // Each form centred in a page-sized area, as over a web view.
    Gtk::Box failedArea, notOfferedArea;
    for (auto [area, view] : {std::pair{&failedArea, failed.get()}, {&notOfferedArea, notOffered.get()}}) {
        area->set_size_request(440, 360);
        view->set_hexpand(true);
        view->set_vexpand(true);
        area->append(*view);
        sheet.append(*area);
    }
    show(sheet);

    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        ASSERT_TRUE(switchAppearance(appearance));
        auto shot = WidgetSnapshot::take(sheet);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(WidgetSnapshot::near(shot->pixel(2, 2).rgb(), Palette::canvas.value(appearance)));
        EXPECT_TRUE(ScreenReading::everyLabelReads(*shot, sheet));
        const auto file = WidgetSnapshot::artifactsDirectory() / (appearance == Appearance::dark
                                                                      ? "owner-page-unavailable-dark.png"
                                                                      : "owner-page-unavailable-light.png");
        EXPECT_TRUE(shot->savePng(file)) << file;
    }
    EXPECT_THAT(accessible::unnamedControls(sheet), ::testing::IsEmpty());
}

}  // namespace
