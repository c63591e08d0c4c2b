#pragma once

#include <string_view>

#include "VelmoraApp/platform/DesktopLauncher.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// Hands a page of the computer to the browser that can install a web page
// as an application with its own window, which is what the
// install-as-web-application sheet asks the owner to do there; without that
// browser, to the default one. Returns at once and reports nothing.
struct DockBrowserHandOver {
    // Which browser takes the page: the sheet's words name it.
    enum class Browser { gnomeWeb, defaultBrowser };

    // GNOME Web's desktop-file id.
    static constexpr std::string_view desktopFileId = "org.gnome.Epiphany.desktop";

    // GNOME Web when it is installed, else the desktop's default browser.
    static Browser browser(DesktopLauncher& launcher);
    static void open(const Url& url, DesktopLauncher& launcher);
};

}  // namespace velmora
