/*
 * Registers the shell's commands on the application as named actions with keys, and builds two
 * menus whose items refer to those actions by name. The actions are made once and last as long as
 * this object; what most of them act on is target_, which setTarget() swaps before rebuild()
 * brings items, keys and enabled states in line. Handlers read target_ when they run, so an action
 * made in the constructor serves whichever target is current.
 */
#include "VelmoraApp/ui/shell/ShellCommands.h"

#include <string>

namespace velmora {

namespace {

const char* title(ShellTab tab) {
    switch (tab) {
        case ShellTab::home:
            return "Home";
        case ShellTab::agent:
            return "Agent";
        case ShellTab::settings:
            return "Settings";
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler can
    // warn when a new tab has no title.
    return "Home";
}

}  // namespace

// Position 0 gives "shell-tab-1", so the names count from one as the keys do.
std::string ShellCommands::tabAction(int position) { return "shell-tab-" + std::to_string(position + 1); }

ShellCommands::ShellCommands(const Glib::RefPtr<Gtk::Application>& application, std::function<void()> quit)
    : application_(application),
      menu_(Gio::Menu::create()),
      tabsSection_(Gio::Menu::create()),
      programMenu_(Gio::Menu::create()) {
    // One action for each position, not for each tab. rebuild() indexes tabActions_ by position,
    // so all of them must exist before it first runs.
    for (int position = 0; position < maximumTabs; ++position) {
        auto action = Gio::SimpleAction::create(tabAction(position));
        action->signal_activate().connect([this, position](const Glib::VariantBase&) { selectAt(position); });
        application_->add_action(action);
        tabActions_.push_back(action);
    }
    back_ = Gio::SimpleAction::create(backAction);
    back_->signal_activate().connect([this](const Glib::VariantBase&) {
        if (target_) {
            target_->back();
        }
    });
    reload_ = Gio::SimpleAction::create(reloadAction);
    reload_->signal_activate().connect([this](const Glib::VariantBase&) {
        if (target_) {
            target_->reload();
        }
    });
    application_->add_action(back_);
    application_->add_action(reload_);
    // The desktop's Back key, and the one this program has always had.
    application_->set_accels_for_action(std::string("app.") + backAction, {"<Alt>Left", "<Control>bracketleft"});
    application_->set_accel_for_action(std::string("app.") + reloadAction, "<Control>r");

    auto pageSection = Gio::Menu::create();
    pageSection->append("Back", std::string("app.") + backAction);
    pageSection->append("Reload", std::string("app.") + reloadAction);
    // The menu refers to the section and does not copy its items, so rebuild() can refill
    // tabsSection_ later without touching menu_.
    menu_->append_section(tabsSection_);
    menu_->append_section(pageSection);

    // The window goes as if its close button were pressed, so that it
    // tidies up the same way.
    closeWindow_ = Gio::SimpleAction::create(closeWindowAction);
    closeWindow_->signal_activate().connect([this](const Glib::VariantBase&) {
        if (Gtk::Window* window = application_->get_active_window()) {
            window->close();
        }
    });
    quit_ = Gio::SimpleAction::create(quitAction);
    quit_->signal_activate().connect([this, quit = std::move(quit)](const Glib::VariantBase&) {
        if (quit) {
            quit();
        } else {
            application_->quit();
        }
    });
    application_->add_action(closeWindow_);
    application_->add_action(quit_);
    application_->set_accel_for_action(std::string("app.") + closeWindowAction, "<Control>w");
    application_->set_accel_for_action(std::string("app.") + quitAction, "<Control>q");
    auto programSection = Gio::Menu::create();
    programSection->append("Close Window", std::string("app.") + closeWindowAction);
    programSection->append("Quit", std::string("app.") + quitAction);
    programMenu_->append_section(programSection);
    // No target is set yet: this first pass disables the tab actions, Back and Reload.
    rebuild();
}

// The handlers hold a plain pointer to this object, so the actions must leave the application with
// it.
ShellCommands::~ShellCommands() {
    for (const auto& action : tabActions_) {
        application_->remove_action(action->get_name());
    }
    application_->remove_action(backAction);
    application_->remove_action(reloadAction);
    application_->remove_action(closeWindowAction);
    application_->remove_action(quitAction);
}

void ShellCommands::setTarget(std::optional<ShellCommandTarget> target) {
    target_ = std::move(target);
    rebuild();
}

// With two tabs, position 2 fails the check (2 >= 2) and nothing happens.
void ShellCommands::selectAt(int position) {
    // The target of this moment, not the one the item was made for.
    if (!target_ || position >= static_cast<int>(target_->tabs.size())) {
        return;
    }
    target_->select(target_->tabs[static_cast<std::size_t>(position)]);
}

// For a target with Home and Settings, positions 0 and 1 get items with Ctrl+1 and Ctrl+2, and
// position 2 is disabled and loses its key. With Agent between them, Settings moves to Ctrl+3.
void ShellCommands::rebuild() {
    const std::size_t tabs = target_ ? target_->tabs.size() : 0;
    // Items are only appended below, so without this each new target would add its tabs to the old
    // ones.
    tabsSection_->remove_all();
    for (int position = 0; position < maximumTabs; ++position) {
        const bool offered = static_cast<std::size_t>(position) < tabs;
        const std::string name = "app." + tabAction(position);
        tabActions_[static_cast<std::size_t>(position)]->set_enabled(offered);
        // A key answers only while its position holds a tab.
        if (offered) {
            application_->set_accel_for_action(name, "<Control>" + std::to_string(position + 1));
        } else {
            application_->unset_accels_for_action(name);
        }
        if (offered) {
            tabsSection_->append(title(target_->tabs[static_cast<std::size_t>(position)]), name);
        }
    }
    back_->set_enabled(target_ && target_->canGoBack);
    reload_->set_enabled(target_ && target_->canReload);
}

}  // namespace velmora
