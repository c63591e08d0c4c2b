// The application module's entry: everything of the application but its
// first window, built into the program's running application.

#define G_LOG_DOMAIN "velmora"

#include <curl/curl.h>
#include <glib.h>

#include <exception>
#include <memory>

#include "VelmoraApp/launcher/AppModuleInterface.h"
#include "VelmoraApp/ui/shell/VelmoraApplication.h"
#include "VelmoraDomain/base/NewFileMode.h"
#include "VelmoraDomain/base/StrictJson.h"

using namespace velmora;

namespace {

void finish(void* state) {
    delete static_cast<VelmoraApplication*>(state);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int velmora_app_module_start(const VelmoraAppModuleStart* start,
                                                                               VelmoraAppModuleRunning* running) {
    // The window is ours from here on, whatever happens.
    std::unique_ptr<Gtk::ApplicationWindow> window(Glib::wrap(start->window));
    // This module's copy of the umask's state starts empty: the person's
    // umask is the one the program started with.
    NewFileMode::restrictAs(start->startingUmask);
    // libcurl's global state is set up once, on the main thread, before any
    // worker of ours exists. It is never torn down: a worker may still hold
    // a transfer at exit.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_warning("The network library could not start");
        return 1;
    }
    if ((curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE) == 0) {
        g_debug("The network library's global set-up is not thread-safe");
    }
    try {
        auto parsed = parseJson(start->infoJson != nullptr ? start->infoJson : "{}");
        nlohmann::json info = parsed && parsed->is_object() ? *parsed : nlohmann::json::object();
        auto* application = new VelmoraApplication(Glib::wrap(start->application, true), std::move(window), std::move(info));
        running->state = application;
        running->finish = &finish;
        return 0;
    } catch (const std::exception& failure) {  // Glib::Error among them
        g_warning("The application could not be built: %s", failure.what());
    }
    return 1;
}
