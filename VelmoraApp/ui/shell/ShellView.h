#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/ui/page/HomeView.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraApp/models/PageRequests.h"
#include "VelmoraApp/ui/settings/SettingsView.h"
#include "VelmoraApp/models/ShellCommandTarget.h"
#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraDomain/session/Computer.h"
#include "VelmoraDomain/web/ShellTab.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The signed-in screen: a tab bar with Home, Agent (while the computer's
// agent page is known to exist) and Settings, each tab's page, the outbox
// sheet, and the target of the menu commands. It keeps each tab's request
// counters and last command state. Main thread only; the model outlives it.
class ShellView : public Gtk::Box {
public:
    static constexpr const char* agentHostKey = "agent-host";

    struct Parts {
        // What every page's web view gets (tests hand their certificates).
        PageScreen::Parts pages;
        SettingsView::Parts settings;
        // Hands an address to the default browser; empty: the desktop's.
        std::function<void(const Url&)> openURL;
        UserDefaults defaults = UserDefaults::standard();
    };

    // `publishTarget` receives the command target each time it changes,
    // and none when the shell goes.
    ShellView(AppModel& model, Computer computer, std::function<void(std::optional<ShellCommandTarget>)> publishTarget,
              Parts parts);
    ~ShellView() override;
    ShellView(const ShellView&) = delete;
    ShellView& operator=(const ShellView&) = delete;

    // The phase moved to another state of the signed-in computer.
    void setComputer(const Computer& computer);

    // A person chose `tab` in the tab bar: choosing Home again asks the Home
    // page to return to its start.
    void choose(ShellTab tab);
    // The menu chose `tab`: never a reselection.
    void select(ShellTab tab);
    void requestBack(ShellTab tab);
    void requestReload(ShellTab tab);
    void endSession(WebSessionEnd end);
    void openInHome(const Url& address);
    void setCommandState(PageCommandState state, ShellTab tab);
    void setAgentFound(bool found);
    void setAgentWaits(bool waits);

    bool offersAgent() const;
    // Puts the keyboard focus on the selected tab.
    void focusSelectedTab();
    ShellCommandTarget commandTarget();
    std::int64_t homeAgain() const { return homeAgain_; }
    const std::optional<WebViewLink>& homeRequest() const { return homeRequest_; }
    PageRequests commands(ShellTab tab) const;
    // The outbox sheet while it is presented.
    Gtk::Window* outboxSheet() const { return outboxSheet_.get(); }

private:
    void fillInDesktopParts();
    WebNavigationPolicy policy() const;
    HomeView::Fields homeFields();
    HomeView::Fields agentFields();
    // Puts the Agent tab in the bar or takes it out, with its page.
    void showAgentTab();
    void updatePages();
    // The tab whose page is shown: the selected one, or Home while the
    // selected Agent tab is not offered.
    ShellTab shownTab() const;
    void showSelected();
    void showBadges();
    void followOutbox();
    void publish();

    AppModel& model_;
    Computer computer_;
    std::function<void(std::optional<ShellCommandTarget>)> publishTarget_;
    Parts parts_;
    std::optional<WebViewLink> homeRequest_;
    std::int64_t homeAgain_ = 0;
    bool agentWaits_ = false;
    std::map<ShellTab, PageRequests> commands_;
    std::map<ShellTab, PageCommandState> states_;

    Gtk::Box tabBar_;
    struct TabButton {
        Gtk::Overlay overlay;
        Gtk::Button button;
        Gtk::Label badge;
    };
    std::map<ShellTab, std::unique_ptr<TabButton>> tabButtons_;
    Gtk::Stack pages_;
    Gtk::Box homePage_;
    std::unique_ptr<Gtk::Widget> waitingNotice_;
    std::unique_ptr<HomeView> home_;
    std::unique_ptr<HomeView> agent_;
    std::unique_ptr<SettingsView> settings_;
    std::unique_ptr<Gtk::Window> outboxSheet_;
    std::vector<sigc::connection> connections_;
    LifetimeToken lifetime_;
};

}  // namespace velmora
