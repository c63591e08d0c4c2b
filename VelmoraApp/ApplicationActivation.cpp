/*
 * Reduces the focus changes of all windows to one flag, active_, and one callback. Signals from
 * the application and from each watched window lead to windowsChanged(), which asks every window
 * afresh instead of trusting the signal. Gaining focus takes effect at once, losing it only after
 * settleTime.
 */
#include "VelmoraApp/ApplicationActivation.h"

namespace velmora {

ApplicationActivation::ApplicationActivation(const Glib::RefPtr<Gtk::Application>& application,
                                             std::function<void()> becameActive)
    : application_(application), becameActive_(std::move(becameActive)) {
    connections_.push_back(application_->signal_window_added().connect([this](Gtk::Window* window) {
        watch(window);
        windowsChanged();
    }));
    connections_.push_back(application_->signal_window_removed().connect([this](Gtk::Window*) { windowsChanged(); }));
    for (Gtk::Window* window : application_->get_windows()) {
        watch(window);
    }
    // Set without calling becameActive_: an application that already has the focus here reports
    // nothing until it has lost and regained it.
    active_ = anyWindowActive();
}

ApplicationActivation::~ApplicationActivation() {
    for (auto& connection : connections_) {
        connection.disconnect();
    }
}

void ApplicationActivation::watch(Gtk::Window* window) {
    connections_.push_back(window->property_is_active().signal_changed().connect([this] { windowsChanged(); }));
}

bool ApplicationActivation::anyWindowActive() const {
    for (Gtk::Window* window : application_->get_windows()) {
        if (window->is_active()) {
            return true;
        }
    }
    return false;
}

void ApplicationActivation::windowsChanged() {
    if (anyWindowActive()) {
        // Focus that returns within the 250 ms drops the pending check, so active_ stays true and
        // no new activation is reported.
        settle_.cancel();
        if (!active_) {
            active_ = true;
            becameActive_();
        }
        return;
    }
    if (active_) {
        // Wait a moment: the focus may only be passing to another window of ours.
        settle_.schedule(settleTime, [this] {
            if (!anyWindowActive()) {
                active_ = false;
            }
        });
    }
}

}  // namespace velmora
