#include "VelmoraApp/platform/GioDesktopLauncher.h"

#include <string>

#ifndef G_LOG_DOMAIN
#define G_LOG_DOMAIN "velmora"
#endif
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include "VelmoraDomain/base/NewFileMode.h"

namespace velmora {

namespace {

// In the started program, between fork and exec: our own umask keeps our
// files private, the person's browser or mail program gets theirs back.
void takePersonsUmask(gpointer mask) {
    ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask)));
}

// Hands `address` to `application`; says in the log when it could not. Nobody
// waits for the program: how it fares after its start is its own.
void launch(GAppInfo* application, const std::string& address, const std::string& scheme) {
    GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    bool started = false;
    if (G_IS_DESKTOP_APP_INFO(application)) {
        // A program the desktop activates over D-Bus starts without us, with
        // the session's umask. Never restricted, our umask is still the
        // person's and the program simply inherits it.
        const std::optional<unsigned> personsUmask = NewFileMode::startingUmask();
        started = g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(application), &uris, nullptr, G_SPAWN_SEARCH_PATH,
            personsUmask ? &takePersonsUmask : nullptr, GUINT_TO_POINTER(personsUmask.value_or(0)), nullptr, nullptr,
            &error);
    } else {
        started = g_app_info_launch_uris(application, &uris, nullptr, &error);
    }
    if (!started) {
        // A spawn error names the program, never the address; other errors
        // might quote the address, so only their kind is logged.
        const char* id = g_app_info_get_id(application);
        const char* why = "no reason given";
        if (error != nullptr) {
            why = error->domain == G_SPAWN_ERROR ? error->message : g_quark_to_string(error->domain);
        }
        g_warning("The program %s did not start for a %s: address (%s)", id != nullptr ? id : "without a desktop file",
                  scheme.c_str(), why);
    }
    g_clear_error(&error);
}

std::string schemeOf(const Url& url) { return url.scheme().value_or("unnamed"); }

}  // namespace

bool GioDesktopLauncher::has(std::string_view desktopFileId) {
    GDesktopAppInfo* application = g_desktop_app_info_new(std::string(desktopFileId).c_str());
    if (application == nullptr) return false;
    g_object_unref(application);
    return true;
}

bool GioDesktopLauncher::openWith(std::string_view desktopFileId, const Url& url) {
    GDesktopAppInfo* application = g_desktop_app_info_new(std::string(desktopFileId).c_str());
    if (application == nullptr) return false;
    launch(G_APP_INFO(application), url.text(), schemeOf(url));
    g_object_unref(application);
    return true;
}

void GioDesktopLauncher::openWithDefault(const Url& url) {
    const std::string scheme = schemeOf(url);
    // As GIO finds the default program for an address: by its scheme, else
    // by what the address names (a local file's type).
    GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (application == nullptr) {
        GFile* file = g_file_new_for_uri(url.text().c_str());
        application = g_file_query_default_handler(file, nullptr, nullptr);
        g_object_unref(file);
    }
    if (application == nullptr) {
        // Nothing on this desktop opens it: the link does nothing, and the
        // log says why.
        g_warning("No program of this desktop opens %s: addresses; the link was not opened", scheme.c_str());
        return;
    }
    launch(application, url.text(), scheme);
    g_object_unref(application);
}

GioDesktopLauncher& GioDesktopLauncher::shared() {
    static GioDesktopLauncher launcher;
    return launcher;
}

}  // namespace velmora
