/*
 * Asks the launcher afresh on each call, so browser() and open() share no state.
 */
#include "VelmoraApp/models/DockBrowserHandOver.h"

namespace velmora {

DockBrowserHandOver::Browser DockBrowserHandOver::browser(DesktopLauncher& launcher) {
    return launcher.has(desktopFileId) ? Browser::gnomeWeb : Browser::defaultBrowser;
}

void DockBrowserHandOver::open(const Url& url, DesktopLauncher& launcher) {
    // A false result falls back to the default browser even if browser() answered gnomeWeb.
    if (launcher.openWith(desktopFileId, url)) return;
    launcher.openWithDefault(url);
}

}  // namespace velmora
