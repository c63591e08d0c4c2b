/*
 * Assembles the running application's environment from the real platform services, such as the
 * network transport, the keyring, both web sheets and the clock. live() first prepares the data
 * folders and the default session's cookies, then hands one Platform to compose().
 */
#include <memory>

#include "VelmoraApp/models/AppEnvironment.h"
#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "VelmoraApp/platform/DeviceName.h"
#include "VelmoraApp/ui/sheets/SystemReviewBrowser.h"
#include "VelmoraApp/ui/sheets/SystemWebAuthenticator.h"
#include "VelmoraApp/webview/webkit/WebKitWebDataClearing.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/base/PrivateDataSetUp.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"

namespace velmora {

AppEnvironment AppEnvironment::live(const AppConfiguration& configuration) {
    // Before any web session exists: WebKit's processes, started later,
    // write into these folders with the umask set here.
    PrivateDataSetUp::application(defaultSessionFolderName(), configuration.appGroup).run();
    // Concerns the default web session, so it has to stay below the folder set-up.
    keepDefaultSessionCookiesOnDisk();
    // The authenticator is passed as a factory, so each call of it gives a new object with its own
    // sheet pointer, while one review browser is shared. Date::now is passed uncalled, so the time
    // is read at each use. Designated initializers must follow the order in which Platform
    // declares its members.
    return compose(configuration,
                   Platform{
                       .transport = std::make_shared<DeviceHTTPTransport>(),
                       .keychain = std::make_shared<SystemKeychainClient>(),
                       .makeAuthenticator = [] { return std::make_shared<SystemWebAuthenticator>(); },
                       .reviewBrowser = std::make_shared<SystemReviewBrowser>(),
                       .clearWebData = webKitWebDataClearing(),
                       .signOutRecord = SignOutRecord::standard(),
                       .deviceName = [] { return std::optional<std::string>(DeviceName::current()); },
                       .now = Date::now,
                       .pause = ComputerSender::sleepingPause(),
                       .defaults = UserDefaults::standard(),
                   });
}

}  // namespace velmora
