#define G_LOG_DOMAIN "velmora"

#include "VelmoraApp/launcher/AppLauncher.h"

#include <cstdio>

#include <glibmm/main.h>
#include <gtkmm/box.h>

#include "VelmoraApp/platform/AppCommandLine.h"
#include "VelmoraApp/launcher/WebEngineHelpers.h"
#include "VelmoraApp/platform/AppModuleLoader.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/ui/common/MainWindow.h"

namespace velmora {
namespace {

// Should the window never report a painted frame (no compositor answer),
// the module still comes in after this long.
constexpr unsigned firstFrameLimitMs = 1000;

}  // namespace

AppLauncher::AppLauncher(std::filesystem::path module, std::string infoJson, unsigned startingUmask)
    : module_(std::move(module)), infoJson_(std::move(infoJson)), startingUmask_(startingUmask) {}

AppLauncher::~AppLauncher() {
    if (loading_.joinable()) loading_.join();
    fallback_.disconnect();
    if (painted_ != 0) g_signal_handler_disconnect(clock_, painted_);
}

int AppLauncher::run() {
    application_ = Gtk::Application::create(MainWindow::applicationId, Gio::Application::Flags::DEFAULT_FLAGS);
    // The canvas of both appearances, and the menu bar, from the first frame on.
    application_->signal_startup().connect([this] {
        DesignTokens::install();
        MainWindow::menuBar(application_);
    });
    activated_ = application_->signal_activate().connect([this] { activate(); });
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    const int status = application_->run(1, argv);
    fallback_.disconnect();
    if (running_.finish != nullptr) {
        running_.finish(running_.state);
        running_ = {};
    }
    window_.reset();
    return failed_ ? AppExitCode::failed : status;
}

void AppLauncher::activate() {
    if (window_) {
        window_->present();
        return;
    }
    if (failed_) {
        return;
    }
    // Without a module file, no window at all.
    if (auto found = AppModuleLoader::check(module_); !found) {
        fail(found.error());
        return;
    }
    // Nor without the web engine's helpers: the first page would end the
    // program inside the engine, with no word of what is missing.
    if (auto helpers = WebEngineHelpers::check(WebEngineHelpers::files()); !helpers) {
        fail(helpers.error());
        return;
    }
    window_ = MainWindow::create(application_);
    auto* canvas = Gtk::make_managed<Gtk::Box>();
    canvas->add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    canvas->set_size_request(MainWindow::minimumWidth, MainWindow::minimumHeight);
    window_->set_child(*canvas);
    closing_ = window_->signal_close_request().connect(
        [this] {
            application_->quit();
            return true;
        },
        false);
    window_->present();
    // GTK has loaded what its window needs by now.
    loading_ = std::thread([this] { loaded_ = AppModuleLoader::load(module_); });
    clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window_->gobj()));
    if (clock_ != nullptr) {
        painted_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(&AppLauncher::afterPaint), this);
    }
    fallback_ = Glib::signal_timeout().connect(
        [this] {
            startModule();
            return false;
        },
        firstFrameLimitMs);
}

void AppLauncher::afterPaint(GdkFrameClock* clock, gpointer self) {
    auto* launcher = static_cast<AppLauncher*>(self);
    g_signal_handler_disconnect(clock, launcher->painted_);
    launcher->painted_ = 0;
    // Out of the frame: loading and building are no part of painting it.
    Glib::signal_idle().connect_once([launcher] { launcher->startModule(); });
}

void AppLauncher::startModule() {
    if (moduleStarted_ || failed_ || !window_) {
        return;
    }
    moduleStarted_ = true;
    fallback_.disconnect();
    if (painted_ != 0) {
        g_signal_handler_disconnect(clock_, painted_);
        painted_ = 0;
    }
    loading_.join();
    const auto& loaded = loaded_;
    if (!loaded) {
        fail(loaded.error());
        return;
    }
    // The module answers activations and the window's close from now on.
    activated_.disconnect();
    closing_.disconnect();
    const VelmoraAppModuleStart start{application_->gobj(), window_.release()->gobj(), infoJson_.c_str(),
                                      startingUmask_};
    const auto entry = reinterpret_cast<VelmoraAppModuleEntry>(*loaded);
    if (entry(&start, &running_) != 0) {
        running_ = {};
        fail(module_.string() + ": the application did not start");
        return;
    }
    // The module has put its own copy of the style on the display.
    DesignTokens::withdraw();
    g_debug("Application module %s started", module_.c_str());
}

void AppLauncher::fail(const std::string& why) {
    failed_ = true;
    std::fprintf(stderr, "velmora: the application cannot start: %s\n", why.c_str());
    g_warning("The application module cannot start: %s", why.c_str());
    application_->quit();
}

}  // namespace velmora
