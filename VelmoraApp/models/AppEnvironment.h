#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoraApp/platform/AppConfiguration.h"
#include "VelmoraApp/models/ComputerPage.h"
#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/platform/ReviewBrowsing.h"
#include "VelmoraApp/platform/SignOutRecord.h"
#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraApp/models/SendEnvironment.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraDomain/session/Computer.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/send/FileUploadTransport.h"
#include "VelmoraDomain/keyring/KeychainClient.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/OwnerSessionProviding.h"
#include "VelmoraDomain/waiting/WaitingClientsProviding.h"
#include "VelmoraDomain/session/WebAuthenticating.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The one place that decides which implementations the application runs
// with. Built once at launch; copies share the objects they hold.
struct AppEnvironment {
    // Forgets what web pages and downloads left behind; `done` runs once
    // from the main loop when it has finished. Main thread.
    using ClearWebData = std::function<void(std::move_only_function<void()> done)>;

    std::shared_ptr<OwnerSessionProviding> session;
    // Present only when the application can send outbox items.
    std::optional<SendEnvironment> send;
    std::shared_ptr<WaitingClientsProviding> waitingClients;
    std::shared_ptr<ReviewBrowsing> reviewBrowser;
    // Pure; callable from any thread.
    std::function<HomeDocument(const Computer&)> homeDocument;
    std::function<HomeDocument(const Computer&, ComputerPage)> pageDocument;
    std::function<HomeDocument(const WebNavigationPolicy&)> agentDocument;
    std::string appVersion;
    // Shown by the settings screen when present; no composition sets it.
    std::optional<std::string> dataSourceNotice;
    // Absent when unconfigured.
    std::optional<WebOrigin> controlOrigin;
    WebSessionOpener webSessionOpener;
    ClearWebData clearWebData;
    // Where a confirmed sign-out is kept until it has finished; none keeps
    // nothing.
    std::optional<SignOutRecord> signOutRecord = std::nullopt;
    // Where the model notes that this device holds a sign-in, for a start
    // that cannot read the keyring. Without it nothing is noted, and such a
    // start never speaks of a sign-in.
    std::optional<UserDefaults> defaults = std::nullopt;

    // The platform's parts that the composition hands to the domain.
    struct Platform {
        // One transport for the session, the waiting clients and the sender.
        std::shared_ptr<FileUploadTransport> transport;
        std::shared_ptr<KeychainClient> keychain;
        // The sign-in sheet; asked for only with a live configuration.
        std::function<std::shared_ptr<WebAuthenticating>()> makeAuthenticator;
        std::shared_ptr<ReviewBrowsing> reviewBrowser;
        ClearWebData clearWebData;
        std::optional<SignOutRecord> signOutRecord = std::nullopt;
        LiveOwnerSession::DeviceName deviceName;
        Clock now = Date::now;
        SenderPause pause;
        std::optional<UserDefaults> defaults = std::nullopt;
    };

    // The application's composition on this machine: libcurl, the Secret
    // Service, the WebKit sheets and data store. Main thread, once per
    // process; never fails.
    static AppEnvironment live(const AppConfiguration& configuration);

    // The composition over given platform parts. With a live configuration:
    // the live session, the computer's waiting clients and, when the app
    // group's outbox can be prepared, sending. Without one: the stand-by
    // session, no waiting clients, no sending (the outbox folder is still
    // prepared).
    static AppEnvironment compose(const AppConfiguration& configuration, Platform platform);

    // What the Home tab opens: the computer's root address.
    static HomeDocument homeDocumentFor(const Computer& computer);
    static HomeDocument pageDocumentFor(const Computer& computer, ComputerPage page);
    // The owner origin's agent page.
    static HomeDocument agentDocumentFor(const WebNavigationPolicy& policy);
};

}  // namespace velmora
