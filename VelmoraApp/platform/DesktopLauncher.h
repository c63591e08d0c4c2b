#pragma once

#include <string_view>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// Where the application hands addresses to other programs of the desktop.
// Fire-and-forget: nothing comes back about how the program fared.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;

    // Whether an application of this desktop-file id ("org.example.App.desktop")
    // is installed.
    virtual bool has(std::string_view desktopFileId) = 0;
    // Opens `url` with the installed application of this desktop-file id;
    // false, opening nothing, when there is none.
    virtual bool openWith(std::string_view desktopFileId, const Url& url) = 0;
    // Opens `url` with the desktop's default application for it.
    virtual void openWithDefault(const Url& url) = 0;
};

}  // namespace velmora
