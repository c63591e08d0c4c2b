#pragma once

#include <memory>
#include <optional>

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <nlohmann/json.hpp>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraApp/ui/shell/ApplicationActivation.h"
#include "VelmoraApp/ui/common/MainWindow.h"
#include "VelmoraApp/ui/shell/RootView.h"
#include "VelmoraApp/ui/shell/ShellCommands.h"

namespace velmora {

// The windowed application: one window "Velmora" with the root view and the
// menu commands. The model is built the first time the window needs it and
// lives as long as the process, however often GTK asks for the window.
class VelmoraApplication {
public:
    // The one id of its GTK application, desktop entry, icon and metadata.
    static constexpr const char* applicationId = MainWindow::applicationId;
    static constexpr int minimumWidth = MainWindow::minimumWidth;
    static constexpr int minimumHeight = MainWindow::minimumHeight;
    static constexpr int defaultWidth = MainWindow::defaultWidth;
    static constexpr int defaultHeight = MainWindow::defaultHeight;

    // `info` stands in for Info.json beside the program when given.
    explicit VelmoraApplication(std::optional<nlohmann::json> info = std::nullopt);
    // Adopts an application already started as the primary instance, and
    // its main window already presented: builds the rest into them at once.
    // Whoever runs `application` runs it; run() and launch() are not for
    // this mode.
    VelmoraApplication(Glib::RefPtr<Gtk::Application> application, std::unique_ptr<Gtk::ApplicationWindow> window,
                       std::optional<nlohmann::json> info);
    ~VelmoraApplication();
    VelmoraApplication(const VelmoraApplication&) = delete;
    VelmoraApplication& operator=(const VelmoraApplication&) = delete;

    // Runs until the last window closes; reads no command line.
    int run();
    // Registers and shows the window without a loop of its own: the caller
    // iterates the default main context, and destroying this object ends the
    // application. False when another instance already runs (it was asked to
    // show its window) or the registration failed.
    bool launch();

    // Built on first use from the launch information.
    AppModel& model();
    Gtk::ApplicationWindow* window() const { return window_.get(); }
    RootView* root() const { return root_; }
    const Glib::RefPtr<Gtk::Application>& application() const { return application_; }

private:
    void startUp();
    void connectLifetime();
    void activate();
    void fillWindow();
    void shutdown();

    std::optional<nlohmann::json> info_;
    Glib::RefPtr<Gtk::Application> application_;
    bool launched_ = false;
    bool ending_ = false;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<ShellCommands> commands_;
    std::unique_ptr<ApplicationActivation> activation_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    RootView* root_ = nullptr;
};

}  // namespace velmora
