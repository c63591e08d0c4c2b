#pragma once

#include <filesystem>
#include <expected>
#include <memory>
#include <thread>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include "VelmoraApp/launcher/AppModuleInterface.h"

namespace velmora {

// The velmora program's GTK application before and around its module: it
// registers the application and presents the empty main window in the
// canvas, and loads the module on a thread meanwhile; once the window has
// been painted, it hands both to the module's entry, which builds the rest.
// The thread starts only once the window is presented: started with the
// program, it held GTK's own start-up back (the dynamic loader's lock and
// GModule's) and the window came later. A module that cannot be loaded or
// started, or a web engine helper that is missing, ends the program with
// AppExitCode::failed. Main thread only; GTK
// must be initialised.
class AppLauncher {
public:
    // `module`: the module's file; `infoJson`: the launch configuration as
    // read, and `startingUmask` the umask the program started with, both for
    // the module.
    AppLauncher(std::filesystem::path module, std::string infoJson, unsigned startingUmask);
    ~AppLauncher();
    AppLauncher(const AppLauncher&) = delete;
    AppLauncher& operator=(const AppLauncher&) = delete;

    // Runs until the application ends; the program's exit code.
    int run();

private:
    static void afterPaint(GdkFrameClock* clock, gpointer self);
    void activate();
    void startModule();
    void fail(const std::string& why);

    std::filesystem::path module_;
    std::string infoJson_;
    unsigned startingUmask_;
    Glib::RefPtr<Gtk::Application> application_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    sigc::connection activated_;
    sigc::connection closing_;
    sigc::connection fallback_;
    GdkFrameClock* clock_ = nullptr;
    gulong painted_ = 0;
    bool moduleStarted_ = false;
    bool failed_ = false;
    VelmoraAppModuleRunning running_{};
    std::thread loading_;
    std::expected<void*, std::string> loaded_;  // read once loading_ is joined
};

}  // namespace velmora
