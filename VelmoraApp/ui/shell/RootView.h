#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/models/ShellCommandTarget.h"
#include "VelmoraApp/ui/shell/ShellView.h"
#include "VelmoraApp/ui/welcome/WelcomeView.h"

namespace velmora {

// The content of the application's window: the launching canvas, the
// welcome screen or the shell, by the model's phase. It starts the model
// when first shown; the application calls applicationBecameActive().
// Main thread only; the model outlives the view.
class RootView : public Gtk::Box {
public:
    RootView(AppModel& model, std::function<void(std::optional<ShellCommandTarget>)> publishTarget,
             ShellView::Parts shellParts = {});
    ~RootView() override;
    RootView(const RootView&) = delete;
    RootView& operator=(const RootView&) = delete;

    // Sends what waits in the outbox and fetches the waiting clients again.
    void applicationBecameActive();

    ShellView* shell() const { return shell_.get(); }

private:
    void follow();

    AppModel& model_;
    std::function<void(std::optional<ShellCommandTarget>)> publishTarget_;
    ShellView::Parts shellParts_;
    Gtk::Stack screens_;
    Gtk::Box launching_;
    std::unique_ptr<WelcomeView> welcome_;
    std::unique_ptr<ShellView> shell_;
    bool started_ = false;
    sigc::connection phase_;
};

}  // namespace velmora
