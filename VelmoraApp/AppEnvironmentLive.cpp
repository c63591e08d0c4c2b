/*
 * Puts the application's environment together from the services of the real platform. Folders and
 * umask are set up first, then the cookie storage, and only then does compose() receive the
 * transport, keychain and other parts. That order matters, because web processes started later
 * inherit what was set before them.
 */
#include <memory>

#include "VelmoraApp/AppEnvironment.h"
#include "VelmoraApp/DeviceHTTPTransport.h"
#include "VelmoraApp/DeviceName.h"
#include "VelmoraApp/SystemReviewBrowser.h"
#include "VelmoraApp/SystemWebAuthenticator.h"
#include "VelmoraApp/WebKitWebDataClearing.h"
#include "VelmoraDomain/ComputerSender.h"
#include "VelmoraDomain/PrivateDataSetUp.h"
#include "VelmoraDomain/SystemKeychainClient.h"

namespace velmora {

AppEnvironment AppEnvironment::live(const AppConfiguration& configuration) {
    // Before any web session exists: WebKit's processes, started later,
    // write into these folders with the umask set here.
    PrivateDataSetUp::application(defaultSessionFolderName(), configuration.appGroup).run();
    keepDefaultSessionCookiesOnDisk();
    // The device name is passed as a function and not as a value: DeviceName::current() blocks on
    // D-Bus and asserts that it is off the main thread, so it has to wait for a worker to call it.
    return compose(configuration,
                   Platform{
                       .transport = std::make_shared<DeviceHTTPTransport>(),
                       .keychain = std::make_shared<SystemKeychainClient>(),
                       .makeAuthenticator = [] { return std::make_shared<SystemWebAuthenticator>(); },
                       .reviewBrowser = std::make_shared<SystemReviewBrowser>(),
                       .clearWebData = webKitWebDataClearing(),
                       .deviceName = [] { return std::optional<std::string>(DeviceName::current()); },
                       .now = Date::now,
                       .pause = ComputerSender::sleepingPause(),
                   });
}

}  // namespace velmora
