/*
 * Wires a LiveOwnerSession to test doubles and a test clock, and supplies stored records, good and
 * bad, to run it against. The doubles go to the session as shared pointers, so a test can prepare
 * or inspect them through the rig.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VelmoraDomain/session/LiveConfiguration.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "tests/domain/OwnerSessionDoubles.h"

namespace velmora::testing_doubles {

// A live session over the doubles, with a helper to store an authorization.
struct OwnerSessionRig {
    // Members are initialised in declaration order: the clock and the three doubles must stay
    // above session, whose initialiser uses them.
    TestClock clock;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<EndpointTransport> transport = std::make_shared<EndpointTransport>();
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    LiveOwnerSession session{*LiveConfiguration::make(controlOrigin().text()),
                             store,
                             authenticator,
                             transport,
                             [] { return std::optional<std::string>("Owner's Laptop"); },
                             clock.clock()};

    // An authorization for computerOrigin() whose access token has this many
    // seconds left.
    StoredAuthorization authorization(double secondsLeft = 3600, std::string access = "access-1",
                                      std::string refresh = "refresh-1") const {
        // Expiry counts from the rig's clock, not the system's: 3600 means one hour after
        // clock.now(), and a negative number gives a token already expired.
        return StoredAuthorization::make(computerOrigin().text(), "owner@example.test", "device-7", std::move(access),
                                         std::move(refresh), clock.now().adding(secondsLeft));
    }
    StoredAuthorization storeAuthorization(double secondsLeft = 3600, std::string access = "access-1",
                                           std::string refresh = "refresh-1") {
        auto value = authorization(secondsLeft, std::move(access), std::move(refresh));
        store->put(value);
        return value;
    }
};

// Stored data the session must refuse to read.
inline const std::vector<std::pair<std::string, std::string>>& unreadableItems() {
    // Built once, on the first call, so the returned reference stays valid.
    static const std::vector<std::pair<std::string, std::string>> items = [] {
        auto good = nlohmann::json::parse(
            StoredAuthorization::make("https://computer.example.test:8443", "o@e.t", "d", "a", "r", Date{1}).encoded());
        // Each altered record is a valid one with a single field changed, so that field alone can
        // be the reason for refusing it.
        auto v2 = good;
        v2["v"] = 2;
        auto http = good;
        http["origin"] = "http://computer.example.test:8443";
        return std::vector<std::pair<std::string, std::string>>{
            {"not JSON", "\x01garbage"}, {"version 2", v2.dump()}, {"http origin", http.dump()}};
    }();
    return items;
}

}  // namespace velmora::testing_doubles
