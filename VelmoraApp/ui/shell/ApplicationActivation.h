#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <giomm/listmodel.h>
#include <gtkmm/application.h>

#include "VelmoraApp/runtime/OneShotTimer.h"

namespace velmora {

// Tells when the application becomes active: one of its windows gains the
// focus while none had it. Every window of the process counts (the main
// window, sheets, dialogs), so the focus moving between them (a sheet
// closing over the main window) is no new activation: the application
// counts as inactive only once no window of it has had the focus for a
// moment. Main thread only.
class ApplicationActivation {
public:
    static constexpr std::chrono::milliseconds settleTime{250};

    // `settle` waits out the moment; by default a MainLoopTimer.
    ApplicationActivation(const Glib::RefPtr<Gtk::Application>& application, std::function<void()> becameActive,
                          std::unique_ptr<OneShotTimer> settle = nullptr);
    ~ApplicationActivation();
    ApplicationActivation(const ApplicationActivation&) = delete;
    ApplicationActivation& operator=(const ApplicationActivation&) = delete;

    bool isActive() const { return active_; }

private:
    static void focusChanged(GObject* window, GParamSpec* property, gpointer self);
    void forEachWindow(const std::function<void(GtkWindow*)>& visit) const;
    void watchWindows();
    void windowsChanged();
    bool anyWindowActive() const;

    Glib::RefPtr<Gtk::Application> application_;
    std::function<void()> becameActive_;
    std::unique_ptr<OneShotTimer> settle_;
    bool active_ = false;
    Glib::RefPtr<Gio::ListModel> windows_;
    sigc::connection windowsChanged_;
};

}  // namespace velmora
