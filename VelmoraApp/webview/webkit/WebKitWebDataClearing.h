#pragma once

#include <string>

#include "VelmoraApp/platform/WebDataClearing.h"

namespace velmora {

// Removes every kind of website data of WebKit's default network session,
// whenever it was made. Main thread; `done` runs from the main loop.
void removeDefaultWebsiteData(std::move_only_function<void()> done);

// The web data clearing of the application: the default network session,
// the standard user defaults and the temporary downloads folder.
WebDataClearing webKitWebDataClearing();

// Keeps the default network session's cookies in an SQLite file in its data
// folder, so a signed-in page stays signed in across launches. Call once,
// on the main thread, before the first web view.
void keepDefaultSessionCookiesOnDisk();

// The name of the default network session's folders in the user's data and
// cache folders, without making the session: WebKit names them after the
// program ("webkitgtk" when it has no name).
std::string defaultSessionFolderName();

}  // namespace velmora
