#pragma once

#include "VelmoraApp/WebDataClearing.h"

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

}  // namespace velmora
