#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/models/ComputerPage.h"
#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraApp/models/PageRequests.h"
#include "VelmoraApp/webview/core/WebSessionEnd.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraDomain/session/Computer.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// The Settings tab: the signed-in computer and its state, the computer's own
// settings pages (pushed on a stack inside the tab), the outbox entry, this
// machine's version, the waiting clients and sign-out after a confirmation.
// It tells the shell whether Back and Reload apply, and obeys the shell's
// Back and Reload requests. Main thread only.
class SettingsView : public Gtk::Box {
public:
    using SessionEnded = std::function<void(WebSessionEnd)>;
    using OpenInHome = std::function<void(const Url&)>;
    using CommandStateChanged = std::function<void(PageCommandState)>;

    // Everything a computer page needs, from this view and the shell.
    struct ComputerPageRequest {
        ComputerPage page;
        HomeDocument document;
        WebNavigationPolicy policy;
        WebSessionOpener opener;
        SessionEnded onSessionEnd;
        // The shell's reload counter when the page is built; later values go
        // to ComputerPageSlot::reloadRequestChanged.
        int reloadRequest;
        // Whether the page can be reloaded now.
        std::function<void(bool)> onCanReloadChange;
        // The page navigated out of the computer's system pages.
        std::function<void(const Url&)> onLeave;
        // The page's own back button: takes the page off the stack.
        std::function<void()> dismiss;
    };

    // A page on the stack: its widget, and where the shell's later reload
    // requests go while it is on top (may be empty).
    struct ComputerPageSlot {
        std::unique_ptr<Gtk::Widget> widget;
        std::function<void(int)> reloadRequestChanged;
    };

    // The parts that other units draw, so that this view needs none of
    // their files.
    struct Parts {
        // The "Needs you" section; it shows nothing while no client waits.
        std::function<std::unique_ptr<Gtk::Widget>(WaitingClientsModel&)> waitingSection;
        // The view of one computer page.
        std::function<ComputerPageSlot(ComputerPageRequest)> computerPage;
    };

    // CSS classes of the form, for sections that other units draw into it.
    static constexpr const char* sectionHeaderClass = "velmora-settings-section-header";
    static constexpr const char* sectionFooterClass = "velmora-settings-section-footer";
    static constexpr const char* groupClass = "velmora-settings-group";
    static constexpr const char* rowClass = "velmora-settings-row";
    static constexpr const char* rowSeparatorClass = "velmora-settings-row-separator";

    // `model` outlives the view.
    SettingsView(AppModel& model, Computer computer, WebNavigationPolicy policy, SessionEnded onSessionEnd,
                 OpenInHome onOpenInHome, PageRequests commands, CommandStateChanged onCommandStateChange,
                 Parts parts);
    ~SettingsView() override;
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    // A newer state of the signed-in computer: the row and the confirmation
    // follow it.
    void setComputer(const Computer& computer);
    // The shell's counters: a new `back` takes the top page off the stack, a
    // new `reload` goes to the page on top.
    void setCommands(PageRequests commands);

    // The computer pages open, the last one on top.
    std::vector<ComputerPage> path() const;
    PageCommandState commandState() const;
    bool isConfirmingSignOut() const { return confirmingSignOut_; }

private:
    struct OpenPage {
        std::uint64_t serial;
        ComputerPage page;
        ComputerPageSlot slot;
    };

    Gtk::Box& addSection(std::optional<std::string_view> header, const char* identifier);
    Gtk::Box& addGroup(Gtk::Box& section);
    void addSeparator(Gtk::Box& group);
    Gtk::Button& addPageRow(Gtk::Box& group, ComputerPage page);
    void showComputer();
    void showOutboxCount();
    void showSignOutState();

    void push(ComputerPage page);
    void pop();
    // Takes the page `serial` and every page above it off the stack.
    void dismiss(std::uint64_t serial);
    void clearPath();
    void showTop();
    void reportCommandState();

    void confirmSignOut();
    void endConfirmation(int response);

    AppModel& model_;
    Computer computer_;
    WebNavigationPolicy policy_;
    SessionEnded onSessionEnd_;
    OpenInHome onOpenInHome_;
    PageRequests commands_;
    CommandStateChanged onCommandStateChange_;
    Parts parts_;

    std::vector<OpenPage> pages_;
    std::uint64_t nextSerial_ = 0;
    bool confirmingSignOut_ = false;
    bool pageCanReload_ = false;
    std::optional<PageCommandState> reported_;

    Gtk::Stack stack_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box form_;
    // Holds form_ at its width; goes first, giving form_ back.
    std::unique_ptr<Gtk::Widget> width_;
    std::unique_ptr<Gtk::Widget> waitingSection_;

    Gtk::Label host_;
    Gtk::Label details_;
    Gtk::DrawingArea statusDot_;
    Gtk::Label statusText_;
    Gtk::Box computerRow_;
    Gtk::Box statusBadge_;
    Gtk::Label outboxTitle_;
    Gtk::Label appVersion_;
    Gtk::Button signOut_;
    // Why the last sign-out kept the session; hidden while there is none.
    Gtk::Label signOutNotice_;
    std::unique_ptr<Gtk::MessageDialog> confirmation_;

    std::vector<sigc::connection> connections_;
    LifetimeToken lifetime_;
};

}  // namespace velmora
