#include "VelmoraApp/ui/shell/RootView.h"

#include "VelmoraStyle/DesignTokens.h"

namespace velmora {

RootView::RootView(AppModel& model, std::function<void(std::optional<ShellCommandTarget>)> publishTarget,
                   ShellView::Parts shellParts)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(model),
      publishTarget_(std::move(publishTarget)),
      shellParts_(std::move(shellParts)) {
    set_name("velmora-root");
    screens_.set_vexpand(true);
    screens_.set_hexpand(true);
    launching_.set_name("velmora-launching");
    launching_.add_css_class("velmora-background-canvas");
    screens_.add(launching_, "launching");
    append(screens_);
    add_css_class("velmora-background-canvas");

    phase_ = model_.phase().changed().connect([this](const AppPhase&) { follow(); });
    follow();
    // The launch work starts once the window shows the view.
    signal_map().connect([this] {
        if (!started_) {
            started_ = true;
            model_.start();
        }
    });
}

RootView::~RootView() { phase_.disconnect(); }

void RootView::follow() {
    const AppPhase& phase = *model_.phase();
    switch (phase.kind()) {
        case AppPhase::Case::launching:
            screens_.set_visible_child(launching_);
            break;
        case AppPhase::Case::welcome: {
            if (!welcome_) {
                welcome_ = std::make_unique<WelcomeView>(model_);
                screens_.add(*welcome_, "welcome");
            }
            const bool arrives = screens_.get_visible_child() != welcome_.get();
            screens_.set_visible_child(*welcome_);
            // The screen before took the focus with it, or handed it to the
            // first control that could take it: a person starts on "Sign in".
            if (arrives) welcome_->focusSignIn();
            break;
        }
        case AppPhase::Case::shell: {
            const bool arrives = !shell_;
            if (shell_) {
                shell_->setComputer(*phase.computer());
            } else {
                shell_ = std::make_unique<ShellView>(model_, *phase.computer(), publishTarget_, shellParts_);
                screens_.add(*shell_, "shell");
            }
            screens_.set_visible_child(*shell_);
            // The screen before took the focus with it ("Sign in" turns
            // insensitive while signing in): a person starts on the tabs.
            if (arrives) shell_->focusSelectedTab();
            break;
        }
    }
    // A shell left behind is dropped with its state; the next starts afresh.
    if (!phase.isShell() && shell_) {
        screens_.remove(*shell_);
        shell_.reset();
    }
}

void RootView::applicationBecameActive() {
    model_.outbox().refresh();
    model_.waiting().refresh();
}

}  // namespace velmora
