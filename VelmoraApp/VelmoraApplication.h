#pragma once

#include <memory>
#include <optional>

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include "VelmoraApp/AppModel.h"
#include "VelmoraApp/ApplicationActivation.h"
#include "VelmoraApp/RootView.h"
#include "VelmoraApp/ShellCommands.h"

namespace velmora {

// The windowed application: one window "Velmora" with the root view and the
// menu commands. The model is built the first time the window needs it and
// lives as long as the process, however often GTK asks for the window.
class VelmoraApplication {
public:
    static constexpr const char* applicationId = "org.velmora.Velmora";
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 520;
    static constexpr int defaultWidth = 1080;
    static constexpr int defaultHeight = 760;

    VelmoraApplication();
    ~VelmoraApplication();

    // Runs until the last window closes; reads no command line.
    int run();

    // Built on first use from Info.json beside the program.
    AppModel& model();
    Gtk::ApplicationWindow* window() const { return window_.get(); }
    const Glib::RefPtr<Gtk::Application>& application() const { return application_; }

private:
    void activate();
    void shutdown();

    Glib::RefPtr<Gtk::Application> application_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<ShellCommands> commands_;
    std::unique_ptr<ApplicationActivation> activation_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    RootView* root_ = nullptr;
};

}  // namespace velmora
