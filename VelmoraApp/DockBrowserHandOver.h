#pragma once

#include <string_view>

#include "VelmoraApp/DesktopLauncher.h"
#include "VelmoraDomain/Url.h"

namespace velmora {

// Hands a page of the computer to the browser that can install a web page
// as an application with its own window, which is what the add-to-Dock
// sheet asks the owner to do there; without that browser, to the default
// one. Returns at once and reports nothing.
struct DockBrowserHandOver {
    // The browser's desktop-file id.
    static constexpr std::string_view desktopFileId = "org.gnome.Epiphany.desktop";

    static void open(const Url& url, DesktopLauncher& launcher);
};

}  // namespace velmora
