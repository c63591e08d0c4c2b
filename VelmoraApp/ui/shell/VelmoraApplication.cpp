#include "VelmoraApp/ui/shell/VelmoraApplication.h"

#include <chrono>

#include <giomm/menu.h>
#include <glibmm/main.h>

#include "VelmoraApp/platform/AppConfiguration.h"
#include "VelmoraApp/models/AppEnvironment.h"
#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopTask.h"

namespace velmora {

namespace {

// Work still running on other threads (a ticket, an upload step, a
// revocation) gets this long to hand its result back before the process ends.
constexpr std::chrono::seconds workerGrace{5};

}  // namespace

VelmoraApplication::VelmoraApplication(std::optional<nlohmann::json> info)
    : info_(std::move(info)),
      application_(Gtk::Application::create(applicationId, Gio::Application::Flags::DEFAULT_FLAGS)) {
    application_->signal_startup().connect([this] { startUp(); });
    connectLifetime();
}

VelmoraApplication::VelmoraApplication(Glib::RefPtr<Gtk::Application> application,
                                       std::unique_ptr<Gtk::ApplicationWindow> window,
                                       std::optional<nlohmann::json> info)
    : info_(std::move(info)), application_(std::move(application)) {
    startUp();
    connectLifetime();
    window_ = std::move(window);
    fillWindow();
    // The window may have had the focus before anything watched it: that
    // counts as becoming active, as when the focus arrives later.
    if (activation_->isActive()) {
        root_->applicationBecameActive();
    }
}

void VelmoraApplication::startUp() {
    DesignTokens::install();
    commands_ = std::make_unique<ShellCommands>(application_, [this] {
        // The window closes first, as its close button would close it.
        if (window_) {
            window_->close();
        }
        application_->quit();
    });
    // The commands' sections go into the bar the program may already show.
    const MainWindow::MenuBar bar = MainWindow::menuBar(application_);
    const auto fill = [](const Glib::RefPtr<Gio::Menu>& menu, const Glib::RefPtr<Gio::Menu>& sections) {
        menu->remove_all();
        for (int index = 0; index < sections->get_n_items(); ++index) {
            GMenuItem* item = g_menu_item_new_from_model(G_MENU_MODEL(sections->gobj()), index);
            g_menu_append_item(menu->gobj(), item);
            g_object_unref(item);
        }
    };
    fill(bar.file, commands_->programMenu());
    fill(bar.view, commands_->menu());
    activation_ = std::make_unique<ApplicationActivation>(application_, [this] {
        if (root_ != nullptr) {
            root_->applicationBecameActive();
        }
    });
}

void VelmoraApplication::connectLifetime() {
    application_->signal_activate().connect([this] { activate(); });
    application_->signal_shutdown().connect([this] { shutdown(); });
}

VelmoraApplication::~VelmoraApplication() {
    // Started without a loop of its own: end it as run() would, which emits
    // the shutdown and gives the application's name on the bus back. With
    // no window left and nothing held, that loop ends at once.
    if (launched_) {
        ending_ = true;
        window_.reset();
        root_ = nullptr;
        Glib::signal_idle().connect_once([application = application_.get()] { application->quit(); });
        run();
    }
}

int VelmoraApplication::run() {
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    return application_->run(1, argv);
}

bool VelmoraApplication::launch() {
    try {
        if (!application_->register_application() || application_->is_remote()) {
            if (application_->is_remote()) {
                application_->activate();
            }
            return false;
        }
    } catch (const Glib::Error&) {
        return false;
    }
    launched_ = true;
    application_->activate();
    return true;
}

AppModel& VelmoraApplication::model() {
    if (!model_) {
        const nlohmann::json info = info_ ? *info_ : BundleInfo::load(BundleInfo::installedFile());
        model_ = std::make_unique<AppModel>(AppEnvironment::live(AppConfiguration::fromInfo(info)));
    }
    return *model_;
}

void VelmoraApplication::activate() {
    if (ending_) {
        return;
    }
    if (window_) {
        window_->present();
        return;
    }
    window_ = MainWindow::create(application_);
    fillWindow();
    window_->present();
}

void VelmoraApplication::fillWindow() {
    auto* root = Gtk::make_managed<RootView>(model(), [this](std::optional<ShellCommandTarget> target) {
        if (commands_) {
            commands_->setTarget(std::move(target));
        }
    });
    root->set_size_request(minimumWidth, minimumHeight);
    root_ = root;
    window_->set_child(*root);
    // Closing the window ends the program; the model stays until then.
    window_->signal_close_request().connect(
        [this] {
            root_ = nullptr;
            window_->unset_child();
            window_->hide();
            return true;
        },
        false);
}

void VelmoraApplication::shutdown() {
    root_ = nullptr;
    window_.reset();
    const auto limit = std::chrono::steady_clock::now() + workerGrace;
    auto context = Glib::MainContext::get_default();
    while (MainLoopTask::runningWorkers() > 0 && std::chrono::steady_clock::now() < limit) {
        context->iteration(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace velmora
