// velmora: the windowed application. See `velmora --help`.
//
// A small launcher: it paints the main window first, while a thread loads
// the rest of the application (the web engine, the keyring, the network)
// from its module, libvelmora-app.so.

#define G_LOG_DOMAIN "velmora"

#include <cstdio>
#include <span>

#include <glib.h>
#include <gtk/gtk.h>

#include "VelmoraApp/platform/AppCommandLine.h"
#include "VelmoraApp/launcher/AppLauncher.h"
#include "VelmoraApp/platform/AppModuleLoader.h"
#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraDomain/base/NewFileMode.h"

using namespace velmora;

int main(int argc, char** argv) {
    NewFileMode::restrict();

    const auto commandLine = AppCommandLine::parse(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
    if (!commandLine) {
        std::fprintf(stderr, "velmora: %s. Try 'velmora --help'.\n", AppCommandLine::describe(commandLine.error()).c_str());
        return AppExitCode::usage;
    }
    if (commandLine->help) {
        std::fputs(AppCommandLine::usage().c_str(), stdout);
        return AppExitCode::done;
    }

    const std::filesystem::path infoFile = BundleInfo::installedFile();
    const nlohmann::json info = BundleInfo::load(infoFile);
    if (info.empty()) {
        g_warning("No launch configuration beside %s or in its data folder; running unconfigured",
                  infoFile.parent_path().c_str());
    } else {
        g_debug("Launch configuration %s", infoFile.c_str());
    }
    if (commandLine->version) {
        std::printf("velmora %s\n", BundleInfo::versionText(info).c_str());
        return AppExitCode::done;
    }

    if (!gtk_init_check()) {
        std::fputs("velmora: cannot open the display\n", stderr);
        return AppExitCode::failed;
    }
    AppLauncher launcher(AppModuleLoader::installedFile(), info.dump(), NewFileMode::startingUmask().value_or(022));
    return launcher.run();
}
