#pragma once

#include <functional>
#include <optional>

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/application.h>

#include "VelmoraApp/models/ShellCommandTarget.h"

namespace velmora {

// The window's menu commands: one item per shell tab (Ctrl+1 to Ctrl+3 by
// position), then Back (Alt+Left, Ctrl+[) and Reload (Ctrl+R) for the selected tab's
// page. They act only on the published target; with none the tab items
// vanish and Back and Reload are disabled. Beside them, Close Window (Ctrl+W)
// closes the window in front and Quit (Ctrl+Q) ends the program. Main
// thread only.
class ShellCommands {
public:
    static constexpr int maximumTabs = 3;

    // Adds the actions and their accelerators to `application`. `quit` ends
    // the program; empty: the application quits.
    explicit ShellCommands(const Glib::RefPtr<Gtk::Application>& application, std::function<void()> quit = {});
    ~ShellCommands();
    ShellCommands(const ShellCommands&) = delete;
    ShellCommands& operator=(const ShellCommands&) = delete;

    // The shell of the window in front, or none.
    void setTarget(std::optional<ShellCommandTarget> target);
    const std::optional<ShellCommandTarget>& target() const { return target_; }

    // The command group as a menu section: the tab items, then Back and
    // Reload, each group in a section of its own.
    Glib::RefPtr<Gio::Menu> menu() const { return menu_; }
    // Close Window, then Quit, in a section of their own.
    Glib::RefPtr<Gio::Menu> programMenu() const { return programMenu_; }

    // Action names, without the "app." prefix.
    static std::string tabAction(int position);  // position from 0
    static constexpr const char* backAction = "shell-back";
    static constexpr const char* reloadAction = "shell-reload";
    static constexpr const char* closeWindowAction = "close-window";
    static constexpr const char* quitAction = "quit";

private:
    void rebuild();
    void selectAt(int position);

    Glib::RefPtr<Gtk::Application> application_;
    std::optional<ShellCommandTarget> target_;
    std::vector<Glib::RefPtr<Gio::SimpleAction>> tabActions_;
    Glib::RefPtr<Gio::SimpleAction> back_;
    Glib::RefPtr<Gio::SimpleAction> reload_;
    Glib::RefPtr<Gio::SimpleAction> closeWindow_;
    Glib::RefPtr<Gio::SimpleAction> quit_;
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::Menu> tabsSection_;
    Glib::RefPtr<Gio::Menu> programMenu_;
};

}  // namespace velmora
