// velmora: the windowed application. See `velmora --help`.

#define G_LOG_DOMAIN "velmora"

#include <cstdio>
#include <span>

#include <curl/curl.h>
#include <glib.h>
#include <gtk/gtk.h>

#include "VelmoraApp/platform/AppCommandLine.h"
#include "VelmoraApp/platform/AppConfiguration.h"
#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraApp/ui/shell/VelmoraApplication.h"
#include "VelmoraDomain/base/PrivateDataSetUp.h"

using namespace velmora;

int main(int argc, char** argv) {
    PrivateDataSetUp::restrictNewFiles();
    // libcurl's global state is set up once, before any worker thread exists.
    // It is never torn down: a worker may still hold a transfer at exit.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("velmora: the network library could not start\n", stderr);
        return AppExitCode::failed;
    }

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
        std::printf("velmora %s\n", AppConfiguration::fromInfo(info).appVersion.c_str());
        return AppExitCode::done;
    }

    if (!gtk_init_check()) {
        std::fputs("velmora: cannot open the display\n", stderr);
        return AppExitCode::failed;
    }
    VelmoraApplication application(info);
    return application.run();
}
