// velmora-share: stages one item that another program shares into the
// outbox the application sends from. See `velmora-share --help`.

#include <csignal>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>

#include "VelmoraApp/platform/AppConfiguration.h"
#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraDomain/base/PrivateDataSetUp.h"
#include "VelmoraShareExtension/ui/SendViewController.h"
#include "VelmoraShareExtension/core/ShareArguments.h"

using namespace velmora;

namespace {

struct Share {
    Glib::RefPtr<Gtk::Application> application;
    std::unique_ptr<SendViewController> controller;
    bool stopRequested = false;
};

// Ends the share as "Cancel" would when the session asks the tool to stop, so
// that a copy in progress leaves no scratch file behind. Before the window is
// up there is nothing to clean: the tool just ends.
gboolean stopSharing(gpointer data) {
    auto& share = *static_cast<Share*>(data);
    share.stopRequested = true;
    if (share.controller) {
        share.controller->close();
    } else {
        share.application->quit();
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    PrivateDataSetUp::restrictNewFiles();
    const auto arguments = ShareArguments::parse(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
    if (!arguments) {
        std::fprintf(stderr, "velmora-share: %s. Try 'velmora-share --help'.\n",
                     ShareArguments::describe(arguments.error()).c_str());
        return ShareExitCode::usage;
    }
    if (arguments->help) {
        std::fputs(ShareArguments::usage().c_str(), stdout);
        return 0;
    }
    const nlohmann::json info = BundleInfo::load(BundleInfo::installedFile());
    if (arguments->version) {
        std::printf("velmora-share %s\n", AppConfiguration::fromInfo(info).appVersion.c_str());
        return 0;
    }
    if (!gtk_init_check()) {
        std::fputs("velmora-share: cannot open the display\n", stderr);
        return ShareExitCode::failed;
    }

    // Several shares may run side by side: each is a process of its own.
    Share share;
    share.application = Gtk::Application::create(VELMORA_SHARE_APPLICATION_ID, Gio::Application::Flags::NON_UNIQUE);
    std::vector<guint> signalSources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) signalSources.push_back(g_unix_signal_add(signal, stopSharing, &share));
    const std::optional<std::string> appGroup = SendViewController::appGroup(info);
    PrivateDataSetUp::shareTool(appGroup).run();

    int status = ShareExitCode::cancelled;
    share.application->signal_activate().connect([&] {
        if (share.controller || share.stopRequested) return;
        share.controller = std::make_unique<SendViewController>(
            share.application, appGroup, ShareRequest{arguments->providers, arguments->title},
            [&](ShareEnding ending) {
                status = ending == ShareEnding::completed ? ShareExitCode::saved : ShareExitCode::cancelled;
                share.application->quit();
            });
        share.controller->start();
    });

    char* programName[] = {argv[0], nullptr};
    const int runStatus = share.application->run(1, programName);
    for (guint source : signalSources) g_source_remove(source);
    // Waits for a copy still running and deletes what was staged and not saved.
    share.controller.reset();
    if (runStatus != 0) return ShareExitCode::failed;
    return status;
}
