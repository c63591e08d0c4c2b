#pragma once

#include "VelmoraApp/platform/DesktopLauncher.h"

namespace velmora {

// The desktop's launcher through GIO: applications by their desktop files
// (in the XDG data directories), the default application by the desktop's
// associations. The programs it starts run with the umask the person
// started this one with (NewFileMode::startingUmask), not our private one.
// An address no program opens, and a program that does not start, go to
// the log with the address's scheme, never the address; nothing is shown.
class GioDesktopLauncher final : public DesktopLauncher {
public:
    bool has(std::string_view desktopFileId) override;
    bool openWith(std::string_view desktopFileId, const Url& url) override;
    void openWithDefault(const Url& url) override;

    static GioDesktopLauncher& shared();
};

}  // namespace velmora
