/*
 * Builds the tab bar and the pages behind it, and keeps both in step with the model. The model's
 * selectedTab() holds the selection: clicks, commands and pages only set it, and its change signal
 * switches the page, moves the focus and publishes a new command target. Requests travel down to
 * the pages as counters inside freshly built fields, and the pages report back through callbacks
 * that update states_, the badges, the Agent tab or the session. The outbox sheet follows the
 * model's outbox in the same way.
 */
#include "VelmoraApp/ui/shell/ShellView.h"

#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "VelmoraApp/ui/common/Accessibility.h"
#include "VelmoraApp/ui/sheets/AddToHomeScreenSheet.h"
#include "VelmoraApp/ui/page/ComputerPageView.h"
#include "VelmoraApp/ui/dialogs/FileChooserSavePanel.h"
#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/page/PageDownloadFeedback.h"
#include "VelmoraApp/ui/common/PresentationWindow.h"
#include "VelmoraApp/ui/outbox/SendOutboxView.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/ui/sheets/SharingSheet.h"
#include "VelmoraApp/ui/shell/WaitingClientsNotice.h"
#include "VelmoraApp/ui/settings/WaitingClientsSection.h"
#include "VelmoraApp/ui/common/WindowRetirement.h"

namespace velmora {

namespace {

// One row for each tab; name is the button's widget name, and with "-badge" added, that of its
// dot.
struct TabLook {
    ShellTab tab;
    const char* title;
    const char* icon;
    const char* name;
};

// The constructor makes a button for each row, and the rest of the code looks buttons up with
// at(), which throws for a tab without a row. Row order sets the order in the bar, except that
// showAgentTab() places Agent after Home.
constexpr TabLook tabLooks[] = {
    {ShellTab::home, "Home", "go-home-symbolic", "velmora-tab-home"},
    {ShellTab::agent, "Agent", "user-available-symbolic", "velmora-tab-agent"},
    {ShellTab::settings, "Settings", "emblem-system-symbolic", "velmora-tab-settings"},
};

constexpr const char* tabBarClass = "velmora-tab-bar";
// What a tab's dot says to those who cannot see it.
constexpr std::string_view needsYouDescription = "Needs you";
constexpr const char* selectedTabClass = "velmora-tab-selected";
constexpr const char* tabWidthClass = "velmora-tab-width";
// The button a mouse's Back button reports.
constexpr unsigned mouseBackButton = 8;

// The child names in the pages_ stack. Adding a page and showing it both go through here, so the
// two agree.
const char* pageName(ShellTab tab) { return tab == ShellTab::home ? "home" : tab == ShellTab::agent ? "agent" : "settings"; }

}  // namespace

ShellView::ShellView(AppModel& model, Computer computer,
                     std::function<void(std::optional<ShellCommandTarget>)> publishTarget, Parts parts)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(model),
      computer_(std::move(computer)),
      publishTarget_(std::move(publishTarget)),
      parts_(std::move(parts)),
      tabBar_(Gtk::Orientation::HORIZONTAL),
      homePage_(Gtk::Orientation::VERTICAL) {
    set_name("velmora-shell");
    // Must come before the pages are made: homeFields() copies openURL out of parts_, and the
    // pages take their factories from it.
    fillInDesktopParts();
    DesignTokens::install();
    tabBar_.set_name("velmora-tab-bar");
    tabBar_.add_css_class(tabBarClass);
    // Read as a row of tabs, each saying whether it is the one shown.
    setAccessibleRole(tabBar_, Gtk::Accessible::Role::TAB_LIST);
    setAccessibleLabel(tabBar_, "Sections");
    tabBar_.set_halign(Gtk::Align::CENTER);
    tabBar_.set_spacing(4);
    tabBar_.set_margin(6);
    for (const TabLook& look : tabLooks) {
        auto made = std::make_unique<TabButton>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name(look.icon);
        // The title beside it names the tab.
        setAccessibilityHidden(*icon, true);
        content->append(*icon);
        // An unseen copy of the title in the selected tab's weight holds the
        // width, so that no tab moves when the selection turns it bold.
        auto* title = Gtk::make_managed<Gtk::Overlay>();
        auto* reserve = Gtk::make_managed<Gtk::Label>(look.title);
        reserve->add_css_class(tabWidthClass);
        reserve->set_opacity(0);
        setAccessibilityHidden(*reserve, true);
        title->set_child(*reserve);
        auto* shown = Gtk::make_managed<Gtk::Label>(look.title);
        title->add_overlay(*shown);
        // The overlay then measures the visible label too and takes the larger size, so the title
        // fits whichever weight is wider.
        title->set_measure_overlay(*shown, true);
        content->append(*title);
        made->button.set_child(*content);
        made->button.set_name(look.name);
        setAccessibleRole(made->button, Gtk::Accessible::Role::TAB);
        setAccessibleLabel(made->button, look.title);
        made->button.signal_clicked().connect([this, tab = look.tab] { choose(tab); });
        made->overlay.set_child(made->button);
        // A dot without text: something on that tab needs the owner.
        made->badge.set_name(std::string(look.name) + "-badge");
        made->badge.set_text("\u25CF");
        made->badge.add_css_class("velmora-color-negative");
        made->badge.set_halign(Gtk::Align::END);
        made->badge.set_valign(Gtk::Align::START);
        // Clicks on the dot pass through to the button below it.
        made->badge.set_can_target(false);
        // The tab says it in words instead (showBadges).
        setAccessibilityHidden(made->badge, true);
        made->overlay.add_overlay(made->badge);
        // Only the Agent tab comes and goes (showAgentTab).
        if (look.tab != ShellTab::agent) tabBar_.append(made->overlay);
        // The map owns the button from here on, so Agent's exists even while it is out of the bar.
        // Only the pointer moves; the widgets stay where they are in memory.
        tabButtons_.emplace(look.tab, std::move(made));
    }
    append(tabBar_);

    pages_.set_vexpand(true);
    pages_.set_hexpand(true);
    append(pages_);

    // The notice shares homePage_ with the Home view and sits above it, so it shows only on the
    // Home tab.
    waitingNotice_ = std::make_unique<WaitingClientsNotice>(model_.waiting());
    homePage_.append(*waitingNotice_);
    home_ = std::make_unique<HomeView>(homeFields(), parts_.pages);
    home_->set_vexpand(true);
    homePage_.append(*home_);
    pages_.add(homePage_, pageName(ShellTab::home));

    settings_ = std::make_unique<SettingsView>(
        model_, computer_, policy(), [this](WebSessionEnd end) { endSession(end); },
        [this](const Url& address) { openInHome(address); }, commands(ShellTab::settings),
        [this](PageCommandState state) { setCommandState(state, ShellTab::settings); }, parts_.settings);
    pages_.add(*settings_, pageName(ShellTab::settings));

    // Handles a change of tab from whatever source. The page is switched first, then the focus
    // moves, and only while the shell is on screen; publish() comes last because Back and Reload
    // in a target are tied to the tab selected when it was built.
    connections_.push_back(model_.selectedTab().changed().connect([this](const ShellTab&) {
        showSelected();
        // The keyboard goes with the tab shown, however it was chosen (the
        // tab bar, a shortcut, the menu, a page), so that Space keeps it and
        // a screen reader tells of it.
        if (get_mapped()) focusSelectedTab();
        publish();
    }));
    connections_.push_back(model_.waiting().clients().changed().connect([this](const auto&) { showBadges(); }));
    connections_.push_back(model_.outbox().isPresentedChanged().connect([this](const bool&) { followOutbox(); }));
    // An outbox presented before the shell had a window could not open its sheet; being mapped is
    // the moment to try again.
    connections_.push_back(signal_map().connect([this] { followOutbox(); }));

    // The mouse's back button goes back as the Back command does, before
    // the page under the pointer can take it.
    auto backButton = Gtk::GestureClick::create();
    backButton->set_button(mouseBackButton);
    backButton->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The handler gets a plain pointer to the gesture: a counted reference held in the gesture's
    // own signal would keep it alive forever.
    backButton->signal_pressed().connect([this, gesture = backButton.get()](int, double, double) {
        // Claimed before canGoBack is checked, so the page below does not get the press even when
        // there is nothing to go back to.
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        ShellCommandTarget target = commandTarget();
        if (target.canGoBack) target.back();
    });
    add_controller(backButton);

    // Sets the first state by hand, as the signals connected above report later changes. The Agent
    // page has to be made before showSelected(), since shownTab() falls back to Home while there
    // is none.
    showAgentTab();
    showSelected();
    followOutbox();
    publish();
}

// The connections go first, so that no model change calls into a shell being taken down. The empty
// target at the end withdraws the commands that pointed at this shell.
ShellView::~ShellView() {
    for (auto& connection : connections_) {
        connection.disconnect();
    }
    retireWindow(std::move(outboxSheet_));
    publishTarget_(std::nullopt);
}

// Whatever the caller left empty gets the desktop's own part.
void ShellView::fillInDesktopParts() {
    PageScreen::Parts& pages = parts_.pages;
    if (!parts_.openURL) {
        parts_.openURL = [](const Url& address) { GioDesktopLauncher::shared().openWithDefault(address); };
    }
    if (!pages.feedback) {
        pages.feedback = [] { return PageDownloadFeedback::make(std::make_shared<FileChooserSavePanel>()); };
    }
    if (!pages.sharingSheet) {
        // The options are copied into the factory, so it depends on neither this view nor parts_
        // when it is called later.
        pages.sharingSheet = [options = pages.webViewOptions](PageScreen::SharingSheetRequest request) {
            return std::make_unique<SharingSheet>(request.link, request.policy, request.opener,
                                                  request.websiteDataStore, request.onSessionEnd, request.onExit,
                                                  options);
        };
    }
    if (!pages.addToDockSheet) {
        pages.addToDockSheet = [](PageScreen::AddToDockSheetRequest request) {
            return std::make_unique<AddToHomeScreenSheet>(request.page, AddToHomeScreenSheet::installedBrowser(),
                                                          request.onContinue, request.dismiss);
        };
    }
    if (!pages.openInDockBrowser) {
        pages.openInDockBrowser = [](const Url& address) { AddToHomeScreenSheet::openInBrowser(address); };
    }
    SettingsView::Parts& settings = parts_.settings;
    if (!settings.waitingSection) {
        settings.waitingSection = [](WaitingClientsModel& waiting) {
            return std::make_unique<WaitingClientsSection>(waiting);
        };
    }
    if (!settings.computerPage) {
        settings.computerPage = [options = pages.webViewOptions](SettingsView::ComputerPageRequest request) {
            auto view = std::make_unique<ComputerPageView>(request.page, request.document, request.policy,
                                                           request.opener, request.onSessionEnd,
                                                           request.reloadRequest, request.onCanReloadChange,
                                                           request.onLeave, request.dismiss, options);
            // Taken before the view moves into slot.widget. The callback below uses this plain
            // pointer, so it may be called only while the slot's widget lives.
            ComputerPageView* shown = view.get();
            SettingsView::ComputerPageSlot slot;
            slot.reloadRequestChanged = [shown](int reload) { shown->setReloadRequest(reload); };
            slot.widget = std::move(view);
            return slot;
        };
    }
}

// Built anew on each call, so it follows computer_ after setComputer().
WebNavigationPolicy ShellView::policy() const {
    return WebNavigationPolicy(computer_.origin, model_.environment().controlOrigin);
}

// Looks up without inserting: a tab that has had no request yet gets a default PageRequests, and
// the method can stay const.
PageRequests ShellView::commands(ShellTab tab) const {
    const auto found = commands_.find(tab);
    return found == commands_.end() ? PageRequests{} : found->second;
}

// The stored value is the host on which an agent was last found. If it is "alpha" and the shell
// now shows a computer whose host is "beta", the Agent tab is not offered; with nothing stored it
// is not offered either.
bool ShellView::offersAgent() const {
    const auto host = parts_.defaults.string(agentHostKey);
    return host && *host == computer_.origin.host();
}

// A full snapshot of what the Home page should be now. The constructor makes the page from it and
// later changes pass a new one to update(), so a new input for Home belongs here to reach both.
HomeView::Fields ShellView::homeFields() {
    HomeView::Fields fields(TabPage::home, model_.environment().homeDocument(computer_), policy(),
                            model_.environment().webSessionOpener);
    fields.onSessionEnd = [this](WebSessionEnd end) { endSession(end); };
    fields.requestedPage = homeRequest_;
    fields.homeAgain = homeAgain_;
    fields.commands = commands(ShellTab::home);
    fields.onCommandStateChange = [this](PageCommandState state) { setCommandState(state, ShellTab::home); };
    fields.onAgentFound = [this](bool found) { setAgentFound(found); };
    fields.openURL = parts_.openURL;
    return fields;
}

// Like homeFields(), but without a requested page or the home-again count: links meant for Home
// leave through onOpen, and onWaitingChange drives the tab's dot.
HomeView::Fields ShellView::agentFields() {
    const WebNavigationPolicy shellPolicy = policy();
    HomeView::Fields fields(TabPage::agent, model_.environment().agentDocument(shellPolicy), shellPolicy,
                            model_.environment().webSessionOpener);
    fields.onSessionEnd = [this](WebSessionEnd end) { endSession(end); };
    fields.commands = commands(ShellTab::agent);
    fields.onCommandStateChange = [this](PageCommandState state) { setCommandState(state, ShellTab::agent); };
    fields.onWaitingChange = [this](bool waits) { setAgentWaits(waits); };
    // The data store the page came from is not needed: Home uses the same one.
    fields.onOpen = [this](const Url& address, const std::shared_ptr<WebViewDataStore>&) { openInHome(address); };
    fields.openURL = parts_.openURL;
    return fields;
}

// Brings the bar and the page stack in line with offersAgent(). Each step first checks what is
// already there, so repeated calls change nothing and an Agent page still offered keeps its state.
void ShellView::showAgentTab() {
    const bool agent = offersAgent();
    // Home and Settings stay in the bar, and the keyboard focus with them:
    // a tab taken out and put back loses it to its neighbour.
    TabButton& agentTab = *tabButtons_.at(ShellTab::agent);
    if (agent && agentTab.overlay.get_parent() == nullptr) {
        tabBar_.insert_child_after(agentTab.overlay, tabButtons_.at(ShellTab::home)->overlay);
    } else if (!agent && agentTab.overlay.get_parent() != nullptr) {
        // Read before the removal, because a button taken out of the window no longer holds the
        // focus. Home takes it over, so the keyboard stays in the bar.
        const Gtk::Root* root = get_root();
        const bool focused = root != nullptr && root->get_focus() == &agentTab.button;
        tabBar_.remove(agentTab.overlay);
        if (focused) tabButtons_.at(ShellTab::home)->button.grab_focus();
    }
    if (agent && !agent_) {
        agent_ = std::make_unique<HomeView>(agentFields(), parts_.pages);
        pages_.add(*agent_, pageName(ShellTab::agent));
    } else if (!agent && agent_) {
        // The stack must let go of the page before it is deleted. Its command state goes too, or a
        // later Agent page would start with the old one's Back and Reload.
        pages_.remove(*agent_);
        agent_.reset();
        states_.erase(ShellTab::agent);
    }
    showBadges();
}

// Hands each page its current inputs after a counter or the computer has changed. Settings takes
// only its commands here; setComputer() tells it of the computer separately.
void ShellView::updatePages() {
    home_->update(homeFields());
    if (agent_) {
        agent_->update(agentFields());
    }
    settings_->setCommands(commands(ShellTab::settings));
}

// The model may name Agent while this computer has no Agent page. Home stands in then, but the
// model's selection is left alone, so a later showSelected() can show Agent once its page exists.
ShellTab ShellView::shownTab() const {
    const ShellTab tab = *model_.selectedTab();
    return tab == ShellTab::agent && !agent_ ? ShellTab::home : tab;
}

void ShellView::focusSelectedTab() { tabButtons_.at(shownTab())->button.grab_focus(); }

// Visits each button, not just the old and the new one, so it is right whatever was marked before
// and can be called at any time.
void ShellView::showSelected() {
    const ShellTab tab = shownTab();
    pages_.set_visible_child(pageName(tab));
    for (auto& [each, button] : tabButtons_) {
        if (each == tab) {
            button->button.add_css_class(selectedTabClass);
        } else {
            button->button.remove_css_class(selectedTabClass);
        }
        setAccessibleSelected(button->button, each == tab);
    }
}

// Dot and spoken description are set together, so both tell the same. Agent follows its page's
// last report, Settings shows a dot while at least one client waits, and Home never has one.
void ShellView::showBadges() {
    const auto show = [](TabButton& tab, bool waits) {
        tab.badge.set_visible(waits);
        setAccessibleDescription(tab.button,
                                 waits ? std::optional<std::string>(needsYouDescription) : std::nullopt);
    };
    show(*tabButtons_.at(ShellTab::agent), agentWaits_);
    show(*tabButtons_.at(ShellTab::settings), !model_.waiting().clientList().empty());
    show(*tabButtons_.at(ShellTab::home), false);
}

// Makes the sheet match isPresented(): opens one if none is there, leaves an open one alone, and
// retires it once the outbox is closed. It can therefore run on every signal, on mapping and from
// the constructor.
void ShellView::followOutbox() {
    if (model_.outbox().isPresented()) {
        if (outboxSheet_) {
            return;
        }
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        if (window == nullptr) {
            // Not in the window yet: the sheet opens over it once it shows.
            return;
        }
        // A window of its own for each presentation: a sheet that was only
        // hidden would stay among GTK's toplevels for screen readers.
        auto sheet = std::make_unique<Gtk::Window>();
        sheet->set_name("velmora-send-outbox-sheet");
        sheet->set_title("Send to my Computer");
        sheet->set_modal(true);
        sheet->set_default_size(520, 520);
        sheet->set_size_request(460, 420);
        // A dismissal by the window manager closes the outbox; the model
        // alone presents it again.
        sheet->signal_close_request().connect(
            [this] {
                // Closing the outbox changes isPresented(), which leads back to followOutbox(),
                // and that retires the window.
                if (model_.outbox().isPresented()) {
                    model_.outbox().close();
                }
                // True stops GTK from destroying the window itself. The handler is connected to
                // run before the default one (the false below), or the answer would come too late.
                return true;
            },
            false);
        sheet->set_transient_for(*window);
        // The managed view belongs to the sheet and is deleted with it.
        sheet->set_child(*Gtk::make_managed<SendOutboxView>(model_.outbox(), computer_));
        outboxSheet_ = std::move(sheet);
        outboxSheet_->present();
        return;
    }
    // Its "Done" may have closed it from inside its click: the window goes
    // from the screen now and is deleted later.
    retireWindow(std::move(outboxSheet_));
}

// Has to follow each change to the tabs offered, the tab selected or the command state, since a
// published target is a snapshot and does not update itself.
void ShellView::publish() { publishTarget_(commandTarget()); }

// The tabs are listed in the order of the bar, which also decides their keys: with Agent there are
// three, without it two. The functions keep a watch on lifetime_, because whoever holds the target
// may call it after this shell is gone; the call then does nothing.
ShellCommandTarget ShellView::commandTarget() {
    ShellCommandTarget target;
    target.tabs = offersAgent() ? std::vector{ShellTab::home, ShellTab::agent, ShellTab::settings}
                                : std::vector{ShellTab::home, ShellTab::settings};
    const ShellTab selected = *model_.selectedTab();
    // A tab whose page has not reported yet has no entry, and the target's flags keep their
    // defaults.
    if (const auto found = states_.find(selected); found != states_.end()) {
        target.canGoBack = found->second.canGoBack;
        target.canReload = found->second.canReload;
    }
    auto alive = lifetime_.watch();
    target.select = [this, alive](ShellTab tab) {
        if (alive.alive()) select(tab);
    };
    // Bound to the tab selected now, so the request reaches the page that canGoBack was read from.
    target.back = [this, alive, selected] {
        if (alive.alive()) requestBack(selected);
    };
    target.reload = [this, alive, selected] {
        if (alive.alive()) requestReload(selected);
    };
    return target;
}

// For clicks in the tab bar. Pressing Home while on Home leaves the selection as it is, so the
// raised count tells the page of the press. Coming from Settings, the first press only selects
// Home; a second one raises the count.
void ShellView::choose(ShellTab tab) {
    if (tab == ShellTab::home && *model_.selectedTab() == ShellTab::home) {
        ++homeAgain_;
        home_->update(homeFields());
    }
    model_.selectedTab().set(tab);
}

// The way in for commands. Unlike choose(), it does not count a repeated Home.
void ShellView::select(ShellTab tab) { model_.selectedTab().set(tab); }

// A count and not a flag, so that two requests in a row stay distinct: going from 2 to 3 is news
// to the page, while an update for another reason passes 3 again. The first request for a tab
// creates its entry.
void ShellView::requestBack(ShellTab tab) {
    ++commands_[tab].back;
    updatePages();
}

void ShellView::requestReload(ShellTab tab) {
    ++commands_[tab].reload;
    updatePages();
}

void ShellView::endSession(WebSessionEnd end) {
    // Later on the main loop: the pages reporting it are taken down by it.
    AppModel& model = model_;
    postToMainLoop([&model, end] {
        switch (end) {
            case WebSessionEnd::ownerSignedOut:
                model.signOut();
                return;
            case WebSessionEnd::keyringFailed:
                model.keyringFailedSignIn();
                return;
            case WebSessionEnd::phoneRefused:
                // Leaves the switch for the call below it; the other two cases return before
                // reaching it.
                break;
        }
        model.computerRefusedDevice();
    });
}

void ShellView::openInHome(const Url& address) {
    if (*model_.selectedTab() != ShellTab::home) {
        model_.selectedTab().set(ShellTab::home);
    }
    // The generation sets apart two requests for the same address: the first link gets 1, the next
    // 2, so opening it again still counts as a new request.
    homeRequest_ = WebViewLink(address, homeRequest_ ? homeRequest_->generation + 1 : 1);
    home_->update(homeFields());
}

// Kept for each tab, so a page in the background may report as well; its state is used once that
// tab is selected.
void ShellView::setCommandState(PageCommandState state, ShellTab tab) {
    states_[tab] = state;
    publish();
}

// Home reports this, so the Agent page can be deleted here without deleting the caller. The host
// is stored or removed first, because showAgentTab() reads it back through offersAgent().
void ShellView::setAgentFound(bool found) {
    if (found) {
        parts_.defaults.setString(agentHostKey, computer_.origin.host());
    } else {
        parts_.defaults.remove(agentHostKey);
        // Moves the model off Agent before its page is taken down, so the selection does not name
        // a tab that is no longer offered.
        if (*model_.selectedTab() == ShellTab::agent) {
            model_.selectedTab().set(ShellTab::home);
        }
    }
    showAgentTab();
    showSelected();
    publish();
}

void ShellView::setAgentWaits(bool waits) {
    agentWaits_ = waits;
    showBadges();
}

// Keeps the shell and its selected tab when the computer's data changes. computer_ must be set
// first: the policy, the page fields and offersAgent() all read it. A different host can make the
// Agent tab come or go, hence the same three closing calls as in setAgentFound().
void ShellView::setComputer(const Computer& computer) {
    computer_ = computer;
    settings_->setComputer(computer);
    updatePages();
    showAgentTab();
    showSelected();
    publish();
}

}  // namespace velmora
