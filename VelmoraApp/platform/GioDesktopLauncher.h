#pragma once

#include "VelmoraApp/platform/DesktopLauncher.h"

namespace velmora {

// The desktop's launcher through GIO: applications by their desktop files
// (in the XDG data directories), the default application by the desktop's
// associations. A failed launch is not reported.
class GioDesktopLauncher final : public DesktopLauncher {
public:
    bool has(std::string_view desktopFileId) override;
    bool openWith(std::string_view desktopFileId, const Url& url) override;
    void openWithDefault(const Url& url) override;

    static GioDesktopLauncher& shared();
};

}  // namespace velmora
