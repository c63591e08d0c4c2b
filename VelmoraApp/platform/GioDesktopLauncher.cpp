#include "VelmoraApp/platform/GioDesktopLauncher.h"

#include <string>

#include <gio/gio.h>
#include <giomm/desktopappinfo.h>
#include <giomm/init.h>

namespace velmora {

bool GioDesktopLauncher::has(std::string_view desktopFileId) {
    Gio::init();
    return static_cast<bool>(Gio::DesktopAppInfo::create(std::string(desktopFileId)));
}

bool GioDesktopLauncher::openWith(std::string_view desktopFileId, const Url& url) {
    Gio::init();
    auto application = Gio::DesktopAppInfo::create(std::string(desktopFileId));
    if (!application) return false;
    const std::string address = url.text();
    GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    // Nobody waits for the browser: a launch that fails shows nothing.
    if (!g_app_info_launch_uris(G_APP_INFO(application->gobj()), &uris, nullptr, &error)) {
        g_clear_error(&error);
    }
    return true;
}

void GioDesktopLauncher::openWithDefault(const Url& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.text().c_str(), nullptr, &error)) {
        g_clear_error(&error);
    }
}

GioDesktopLauncher& GioDesktopLauncher::shared() {
    static GioDesktopLauncher launcher;
    return launcher;
}

}  // namespace velmora
