#pragma once

#include <functional>
#include <vector>

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include "VelmoraApp/MainLoopTimer.h"

namespace velmora {

// Tells when the application becomes active: one of its windows gains the
// focus while none had it. Focus moving between our own windows (a sheet
// closing over the main window) is no new activation: the application
// counts as inactive only when no window of it has had the focus for a
// moment. Main thread only.
class ApplicationActivation {
public:
    static constexpr std::chrono::milliseconds settleTime{250};

    ApplicationActivation(const Glib::RefPtr<Gtk::Application>& application, std::function<void()> becameActive);
    ~ApplicationActivation();
    ApplicationActivation(const ApplicationActivation&) = delete;
    ApplicationActivation& operator=(const ApplicationActivation&) = delete;

    bool isActive() const { return active_; }

private:
    void watch(Gtk::Window* window);
    void windowsChanged();
    bool anyWindowActive() const;

    Glib::RefPtr<Gtk::Application> application_;
    std::function<void()> becameActive_;
    bool active_ = false;
    MainLoopTimer settle_;
    std::vector<sigc::connection> connections_;
};

}  // namespace velmora
