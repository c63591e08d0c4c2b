/*
 * Falls back to the default browser when openWith() returns false for desktopFileId.
 */
#include "VelmoraApp/DockBrowserHandOver.h"

namespace velmora {

void DockBrowserHandOver::open(const Url& url, DesktopLauncher& launcher) {
    if (launcher.openWith(desktopFileId, url)) return;
    launcher.openWithDefault(url);
}

}  // namespace velmora
