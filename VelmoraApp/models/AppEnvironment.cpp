/*
 * Wires the application's objects together from a configuration and a set of platform parts. The
 * secret store is built before the session, since either kind of session takes it. A live
 * configuration then adds a session that the waiting clients and the sender share; otherwise the
 * stand-by session takes its place. The result carries the page functions as pointers to static
 * functions, which hold no state.
 */
#include "VelmoraApp/models/AppEnvironment.h"

#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/waiting/ComputerWaitingClients.h"
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/session/UnauthorizedOwnerSession.h"

namespace velmora {

HomeDocument AppEnvironment::homeDocumentFor(const Computer& computer) {
    return HomeDocument::remote(computer.origin.url());
}

HomeDocument AppEnvironment::pageDocumentFor(const Computer& computer, ComputerPage page) {
    return HomeDocument::remote(url(page, computer.origin));
}

HomeDocument AppEnvironment::agentDocumentFor(const WebNavigationPolicy& policy) {
    return HomeDocument::remote(policy.agentPage());
}

AppEnvironment AppEnvironment::compose(const AppConfiguration& configuration, Platform platform) {
    const std::optional<LiveConfiguration>& live = configuration.runtimeMode.liveConfiguration();

    // Prepared in both modes, so the share tool finds its folder; only the
    // live composition sends from it.
    std::optional<SendOutboxStore> store = SendOutboxStore::forAppGroup(configuration.appGroup);

    auto secretStore = std::make_shared<KeychainDeviceSecretStore>(
        std::string(KeychainDeviceSecretStore::defaultService), std::string(KeychainDeviceSecretStore::defaultAccount),
        platform.keychain);

    std::shared_ptr<OwnerSessionProviding> session;
    std::optional<SendEnvironment> send;
    std::shared_ptr<WaitingClientsProviding> waitingClients = std::make_shared<NoWaitingClients>();
    std::optional<WebOrigin> controlOrigin;

    if (live) {
        // One session for every caller, so they all pass its one gate.
        auto liveSession = std::make_shared<LiveOwnerSession>(*live, secretStore, platform.makeAuthenticator(),
                                                              platform.transport, platform.deviceName, platform.now);
        waitingClients = std::make_shared<ComputerWaitingClients>(liveSession, live->controlOrigin,
                                                                  platform.transport, platform.now);
        // Without a prepared outbox `send` stays empty, while the session and the waiting clients
        // are still set up.
        if (store) {
            auto sender = std::make_shared<ComputerSender>(liveSession, live->controlOrigin, platform.transport, store,
                                                           ComputerSender::standardPatience, platform.pause);
            send.emplace(*store, std::move(sender));
        }
        // Moved only now: the waiting clients and the sender above were each handed the session
        // first.
        session = std::move(liveSession);
        // Set only in this branch, so an absent origin marks the unconfigured composition.
        controlOrigin = live->controlOrigin;
    } else {
        session = std::make_shared<UnauthorizedOwnerSession>(secretStore);
    }

    // The session is copied, not moved, into its field because the web session opener, initialised
    // later in the same list, needs it too; a move would leave the opener a null pointer.
    return AppEnvironment{
        .session = session,
        .send = std::move(send),
        .waitingClients = std::move(waitingClients),
        .reviewBrowser = std::move(platform.reviewBrowser),
        .homeDocument = &AppEnvironment::homeDocumentFor,
        .pageDocument = &AppEnvironment::pageDocumentFor,
        .agentDocument = &AppEnvironment::agentDocumentFor,
        .appVersion = configuration.appVersion,
        .dataSourceNotice = std::nullopt,
        .controlOrigin = std::move(controlOrigin),
        .webSessionOpener = WebSessionOpener(session),
        .clearWebData = std::move(platform.clearWebData),
        .signOutRecord = std::move(platform.signOutRecord),
        .defaults = std::move(platform.defaults),
    };
}

}  // namespace velmora
