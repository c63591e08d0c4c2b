#include "VelmoraApp/ui/shell/ApplicationActivation.h"

#include <gtkmm/window.h>

#include "VelmoraApp/runtime/MainLoopTimer.h"

namespace velmora {

ApplicationActivation::ApplicationActivation(const Glib::RefPtr<Gtk::Application>& application,
                                             std::function<void()> becameActive, std::unique_ptr<OneShotTimer> settle)
    : application_(application),
      becameActive_(std::move(becameActive)),
      settle_(settle ? std::move(settle) : std::make_unique<MainLoopTimer>()),
      // Every window of the process: a sheet or dialog made without the
      // application is still ours.
      windows_(Gtk::Window::get_toplevels()) {
    windowsChanged_ = windows_->signal_items_changed().connect([this](guint, guint, guint) {
        watchWindows();
        windowsChanged();
    });
    watchWindows();
    active_ = anyWindowActive();
}

ApplicationActivation::~ApplicationActivation() {
    windowsChanged_.disconnect();
    forEachWindow([this](GtkWindow* window) { g_signal_handlers_disconnect_by_data(window, this); });
    settle_->cancel();
}

void ApplicationActivation::forEachWindow(const std::function<void(GtkWindow*)>& visit) const {
    for (guint index = 0; index < windows_->get_n_items(); ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows_->gobj(), index));
        if (window != nullptr) {
            visit(window);
            g_object_unref(window);
        }
    }
}

void ApplicationActivation::focusChanged(GObject*, GParamSpec*, gpointer self) {
    static_cast<ApplicationActivation*>(self)->windowsChanged();
}

void ApplicationActivation::watchWindows() {
    // Only windows still listed are touched: a window leaves the list as it
    // is disposed, and its handlers go with it.
    forEachWindow([this](GtkWindow* window) {
        g_signal_handlers_disconnect_by_data(window, this);
        g_signal_connect(window, "notify::is-active", G_CALLBACK(&ApplicationActivation::focusChanged), this);
        g_signal_connect(window, "notify::visible", G_CALLBACK(&ApplicationActivation::focusChanged), this);
    });
}

bool ApplicationActivation::anyWindowActive() const {
    // A hidden window may keep its last focus state.
    bool active = false;
    forEachWindow([&active](GtkWindow* window) {
        active = active || (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window));
    });
    return active;
}

void ApplicationActivation::windowsChanged() {
    if (anyWindowActive()) {
        settle_->cancel();
        if (!active_) {
            active_ = true;
            becameActive_();
        }
        return;
    }
    if (active_) {
        // Wait a moment: the focus may only be passing to another window of ours.
        settle_->schedule(settleTime, [this] {
            if (!anyWindowActive()) {
                active_ = false;
            }
        });
    }
}

}  // namespace velmora
