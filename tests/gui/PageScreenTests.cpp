// A Thing page on the Home tab: its top bar, the More menu and what each
// item does, the sheets' hand-over and the sharing exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/page/PageScreen.h"
#include "tests/support/AccessibleControls.h"
#include "tests/gui/PageScreenTesting.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
using namespace velmora::pagetest;
using ::testing::ElementsAre;

namespace {

// Runs a page screen on a signed-in owner's servers and checks what its top bar, menu and sheets
// do. Setup loads the home page and then a lamp page, so that there is something to go back to.
// The screen's exits to browsers, sheets and session handling are replaced by functions that write
// into one shared record. Each recorded sheet request keeps its callbacks, and the tests call
// these to act as the sheet would. The last test needs no servers and lays out a top bar by itself
// in a narrow window.
struct Recorded {
    std::vector<Url> opened;            // the default browser
    std::vector<Url> openedForDock;     // the installing browser
    std::vector<WebSessionEnd> sessionEnds;
    std::vector<PageScreen::SharingSheetRequest> sharing;
    std::vector<PageScreen::AddToDockSheetRequest> addToDock;
};

// The functions hold the record by reference, so it must outlive the screen that gets these parts.
// The fixture ensures this by declaring the record before the screen.
PageScreen::Parts sheetParts(Recorded& recorded) {
    PageScreen::Parts parts;
    parts.webViewOptions = SignedInOwner::webViewOptions();
    parts.sharingSheet = [&recorded](PageScreen::SharingSheetRequest request) -> std::unique_ptr<Gtk::Widget> {
        // The request is kept with its callbacks, so a test can still call them after the sheet
        // has closed.
        recorded.sharing.push_back(request);
        auto label = std::make_unique<Gtk::Label>("sharing panel");
        label->set_name("test-sharing-sheet");
        return label;
    };
    parts.addToDockSheet = [&recorded](PageScreen::AddToDockSheetRequest request) -> std::unique_ptr<Gtk::Widget> {
        recorded.addToDock.push_back(request);
        auto label = std::make_unique<Gtk::Label>("install as web application");
        label->set_name("test-add-to-dock-sheet");
        return label;
    };
    parts.openInDockBrowser = [&recorded](const Url& url) { recorded.openedForDock.push_back(url); };
    return parts;
}

struct ThingPage : ::testing::Test {
    SignedInOwner servers;
    Recorded recorded;
    // Members are destroyed in reverse order: the screen goes before the window, and both go
    // before the record and servers they use.
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<PageScreen> screen;

    void SetUp() override {
        ASSERT_TRUE(GtkTestApplication::get());
        PageScreen::Fields fields(TabPage::home, servers.homeDocument(), servers.policy(), servers.opener());
        fields.onSessionEnd = [this](WebSessionEnd end) { recorded.sessionEnds.push_back(end); };
        fields.openURL = [this](const Url& url) { recorded.opened.push_back(url); };
        fields.requestedPage = std::nullopt;
        screen = std::make_unique<PageScreen>(fields, sheetParts(recorded));
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(720, 480);
        window->set_child(*screen);
        window->present();
        // The home page must finish loading before the lamp page is requested. Otherwise the
        // history could lack the entry that canGoBack and the Back button depend on.
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return shows("/"); }));
        fields.requestedPage = WebViewLink(servers.page("/pages/lamp"), 1);
        screen->update(fields);
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return shows("/pages/lamp") && screen->state().canGoBack(); }));
    }
    void TearDown() override {
        // SetUp can stop before the window exists, hence the check. Unsetting the child detaches
        // the screen before either is destroyed.
        if (window) window->unset_child();
    }

    // The screen's own state and WebKit's must agree: loaded, on this path and no longer loading.
    // Only the path is compared, so the host plays no part.
    bool shows(const std::string& path) {
        const auto& shown = screen->state().shownPage();
        return screen->state().loadState() == HomeLoadState::loaded && shown && shown->path() == path &&
               !webkit_web_view_is_loading(screen->webView().webView());
    }
    Gtk::Button* menuItem(const std::string& name) {
        // A missing item or one of another type gives null, which click reports as a failure. The
        // menu need not be open, because click emits the signal directly.
        return dynamic_cast<Gtk::Button*>(findNamed(screen->topBar().menuPopover(), name));
    }
};

TEST_F(ThingPage, BarShowsBackAndTheMoreMenuWithItsThreeItems) {
    auto& bar = screen->topBar();
    EXPECT_TRUE(bar.get_visible());
    EXPECT_TRUE(showing(findNamed(bar, "velmora-home-back")));
    EXPECT_TRUE(showing(findNamed(bar, "velmora-home-menu")));
    EXPECT_FALSE(showing(findNamed(bar, "velmora-home-thing-host"))) << "an owner page has no Thing host";

    bar.menuButton().popup();
    // The popover appears only once the loop has run, and its picture below needs it mapped.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return bar.menuPopover().get_mapped(); }));
    std::vector<std::string> names;
    // Walks the direct children in display order, so the comparison below fails on a reordered,
    // missing or extra item.
    for (auto* child = bar.menuPopover().get_child()->get_first_child(); child; child = child->get_next_sibling())
        names.push_back(std::string(child->get_name()));
    EXPECT_THAT(names, ElementsAre("velmora-home-sharing", "velmora-home-add-to-dock", "velmora-home-open-in-browser"));
    EXPECT_TRUE(savePicture(*window, "thing-page.png"));
    EXPECT_THAT(accessible::unnamedControls(*window), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*window), ::testing::IsEmpty());
    // A popover draws on a surface of its own, so it gets a picture separate from the window's.
    auto menuPicture = WidgetSnapshot::take(bar.menuPopover());
    ASSERT_TRUE(menuPicture);
    EXPECT_TRUE(menuPicture->savePng(WidgetSnapshot::artifactsDirectory() / "thing-page-more-menu.png"));

    click(menuItem("velmora-home-open-in-browser"));
    EXPECT_THAT(recorded.opened, ElementsAre(servers.page("/pages/lamp")));
    EXPECT_FALSE(bar.menuPopover().get_visible()) << "choosing an item closes the menu";

    // The Back button goes back through the web view.
    click(findNamed(bar, "velmora-home-back"));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return shows("/"); }));
    // Back on the home page there is nothing left for the bar to offer, so it hides.
    EXPECT_FALSE(bar.get_visible());
}

TEST_F(ThingPage, AddToDockHandsThePageOverAndClosesItsSheet) {
    click(menuItem("velmora-home-add-to-dock"));
    ASSERT_EQ(recorded.addToDock.size(), 1u);
    const HomeScreenPage lamp{HomeScreenPage::Kind::thing, servers.page("/pages/lamp")};
    EXPECT_EQ(recorded.addToDock[0].page, lamp);
    ASSERT_NE(screen->addToDockSheet(), nullptr);
    EXPECT_TRUE(screen->addToDockSheet()->get_visible());
    EXPECT_TRUE(screen->addToDockSheet()->get_modal());

    // Continuing has three effects, each checked below without pumping the loop: the sheet closes,
    // the explaining state clears and the page's address goes to the installing browser.
    recorded.addToDock[0].onContinue();
    EXPECT_EQ(screen->addToDockSheet(), nullptr);
    EXPECT_EQ(screen->state().explaining(), std::nullopt);
    EXPECT_THAT(recorded.openedForDock, ElementsAre(lamp.url));

    // Cancel closes a new sheet without handing anything over.
    click(menuItem("velmora-home-add-to-dock"));
    ASSERT_NE(screen->addToDockSheet(), nullptr);
    recorded.addToDock[1].dismiss();
    EXPECT_EQ(screen->addToDockSheet(), nullptr);
    // The count is still the one from the first sheet, so dismissing added nothing.
    EXPECT_EQ(recorded.openedForDock.size(), 1u);
}

TEST_F(ThingPage, SharingExitOfTheRequestOnShowNavigatesThePage) {
    click(menuItem("velmora-home-sharing"));
    ASSERT_EQ(recorded.sharing.size(), 1u);
    EXPECT_EQ(recorded.sharing[0].link, servers.policy().sharingAddress(servers.page("/pages/lamp")));
    EXPECT_EQ(recorded.sharing[0].websiteDataStore, nullptr);
    ASSERT_NE(screen->sharingSheet(), nullptr);
    EXPECT_TRUE(screen->sharingSheet()->get_visible());

    // The person closes the sheet; its late exit then does nothing.
    screen->sharingSheet()->close();
    EXPECT_EQ(screen->sharingSheet(), nullptr);
    // This callback belongs to a sheet that is already closed. Obeying it would pull the page away
    // from where the person left it.
    recorded.sharing[0].onExit(SharingPanelExit::went(servers.page("/pages/elsewhere")));
    // Runs whatever the late exit might have queued, so that the unchanged link below means
    // something.
    MainLoopPump::runPending();
    EXPECT_EQ(screen->state().link(), WebViewLink(servers.page("/pages/lamp"), 1));

    click(menuItem("velmora-home-sharing"));
    ASSERT_EQ(recorded.sharing.size(), 2u);
    // The same kind of exit, now from the sheet on show, closes it and moves the page on to the
    // shared address.
    recorded.sharing[1].onExit(SharingPanelExit::went(servers.page("/pages/shared")));
    EXPECT_EQ(screen->sharingSheet(), nullptr);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return shows("/pages/shared"); }));

    // A session that ends inside the sheet closes it before it is reported.
    click(menuItem("velmora-home-sharing"));
    ASSERT_EQ(recorded.sharing.size(), 3u);
    bool closedFirst = false;
    // Swaps in a new session-end callback while the sheet is open. The requested link is the one
    // from SetUp, number included.
    screen->update([&] {
        PageScreen::Fields fields(TabPage::home, servers.homeDocument(), servers.policy(), servers.opener());
        fields.requestedPage = WebViewLink(servers.page("/pages/lamp"), 1);
        fields.onSessionEnd = [&](WebSessionEnd end) {
            // Sampled inside the callback, because after it returns the order of closing and
            // reporting can no longer be told.
            closedFirst = screen->sharingSheet() == nullptr;
            recorded.sessionEnds.push_back(end);
        };
        return fields;
    }());
    // This request was recorded before the update, yet its report has to reach the new callback,
    // since only that one sets closedFirst.
    recorded.sharing[2].onSessionEnd(WebSessionEnd::ownerSignedOut);
    EXPECT_THAT(recorded.sessionEnds, ElementsAre(WebSessionEnd::ownerSignedOut));
    EXPECT_TRUE(closedFirst);
}

TEST(PageTopBar, ThingHostSitsBetweenBackAndTheMenuCutAtItsHead) {
    ASSERT_TRUE(GtkTestApplication::get());
    const WebNavigationPolicy policy(*WebOrigin::parse("https://computer.example.test"), std::nullopt);
    // The host is a subdomain of the policy's origin and too long for the window, so the bar has
    // to show it and cut it.
    const auto page = Url::parse("https://living-room-lamp-with-a-long-name.computer.example.test/settings");
    PageTopBar bar([] {}, [](PageMenuItem::Kind) {});
    bar.setContent(PageTopBarContent::make(HomeLoadState::loaded, TabPage::home, policy, page, true));
    Gtk::Window window;
    window.set_default_size(420, 60);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->append(bar);
    window.set_child(*box);
    window.present();

    auto* host = dynamic_cast<Gtk::Label*>(findNamed(bar, "velmora-home-thing-host"));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(showing(host));
    // The label's text stays complete even when it is drawn cut, so this passes at any width.
    EXPECT_EQ(host->get_text(), "living-room-lamp-with-a-long-name.computer.example.test");
    // Cutting at the start keeps the end of the name, computer.example.test, in view. That part
    // tells whose host it is, while the front can be any long name.
    EXPECT_EQ(host->get_ellipsize(), Pango::EllipsizeMode::START);
    EXPECT_TRUE(host->get_single_line_mode());
    auto picture = WidgetSnapshot::take(window);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / "thing-top-bar.png"));
    // The host is cut, not the buttons: it stays clear of both.
    int hostWidth = host->get_width();
    // The limit is 420 - 220 = 200 pixels, which leaves 110 on either side.
    EXPECT_LE(hostWidth, 420 - 2 * 110);
    // The bar is a local object, not managed by the box, so the tree is taken out of the window
    // before the locals are destroyed.
    window.unset_child();
}

}  // namespace
