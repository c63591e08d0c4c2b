/*
 * Builds an AppEnvironment around a session the caller already holds, so tests can run the
 * application's models against real session code. Reviews go to a recording double instead of a
 * browser, and the document functions are AppEnvironment's own. An optional part that the caller
 * leaves out stays nullopt.
 */
#pragma once

#include <memory>
#include <optional>

#include "VelmoraApp/models/AppEnvironment.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/platform/SignOutRecord.h"
#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "tests/app/WaitingClientsDoubles.h"

namespace velmora::testing {

// The application's parts around a live session, with no waiting clients,
// and an outbox, a sign-out record and settings when given.
inline AppEnvironment liveEnvironment(const std::shared_ptr<LiveOwnerSession>& session,
                                      AppEnvironment::ClearWebData clearWebData,
                                      std::optional<SendEnvironment> send = std::nullopt,
                                      std::optional<SignOutRecord> signOutRecord = std::nullopt,
                                      std::optional<UserDefaults> defaults = std::nullopt) {
    // The same session goes to the environment and to the web session opener, so both act on one
    // sign-in state. Designated initializers must follow the order in which AppEnvironment
    // declares its members.
    return AppEnvironment{
        .session = session,
        .send = std::move(send),
        .waitingClients = std::make_shared<NoWaitingClients>(),
        .reviewBrowser = std::make_shared<RecordingReviewBrowser>(),
        .homeDocument = &AppEnvironment::homeDocumentFor,
        .pageDocument = &AppEnvironment::pageDocumentFor,
        .agentDocument = &AppEnvironment::agentDocumentFor,
        .appVersion = "1.0 (1)",
        .dataSourceNotice = std::nullopt,
        .controlOrigin = std::nullopt,
        .webSessionOpener = WebSessionOpener(session),
        .clearWebData = std::move(clearWebData),
        .signOutRecord = std::move(signOutRecord),
        .defaults = std::move(defaults),
    };
}

}  // namespace velmora::testing
