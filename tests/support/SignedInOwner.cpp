/*
 * Builds an owner session against the fake servers, signed in by one of two routes. Either tokens
 * are put in the keyring before the session is made, or the session gets an authenticator and
 * signs in at once. Both routes share the same store, transport and device name. The remaining
 * methods equip web views with a session cookie and the computer's certificate.
 */
#include "tests/support/SignedInOwner.h"

#include <optional>

#include <gtest/gtest.h>

#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/FormSubmittingAuthenticator.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/OwnerKeyring.h"

namespace velmora {

SignedInOwner::SignedInOwner(Through through, std::string controlHost)
    : FakeOwnerServers("localhost", std::move(controlHost)) {
    const auto deviceName = [] { return std::optional<std::string>("Test Laptop"); };
    if (through == Through::keyringItem) {
        EXPECT_TRUE(OwnerKeyring::keepSignedIn(computer)) << "the test keyring keeps the sign-in";
        // The null authenticator is what leaves this session without a way to sign in again.
        session = std::make_shared<LiveOwnerSession>(configuration(), OwnerKeyring::store(), nullptr, transport,
                                                     deviceName, &Date::now);
        return;
    }
    session = std::make_shared<LiveOwnerSession>(configuration(), OwnerKeyring::store(),
                                                 std::make_shared<FormSubmittingAuthenticator>(transport), transport,
                                                 deviceName, &Date::now);
    EXPECT_TRUE(session->signIn()) << "the fake computer signs this device in";
}

bool SignedInOwner::addSessionCookie(const std::shared_ptr<WebKitDataStore>& store, const std::string& domain) {
    ExchangeCookie cookie;
    cookie.name = std::string(WebSessionExchange::sessionCookieName);
    cookie.value = computer.issueWebSession();
    cookie.domain = domain;
    // Expires an hour from now, so the cookie is live when stored.
    cookie.expires = Date{Date::now().secondsSince1970 + 3600};
    // Empty until the callback comes, which tells a store that has not answered from one that
    // answered no; both end in false.
    std::optional<bool> stored;
    store->addCookie(cookie, [&](bool done) { stored = done; });
    return MainLoopPump::runUntil([&] { return stored.has_value(); }) && *stored;
}

OwnerWebViewOptions SignedInOwner::webViewOptions() {
    OwnerWebViewOptions options;
    options.trustedCertificates.push_back({"localhost", TestCertificates::shared().computer().certificatePem()});
    return options;
}

}  // namespace velmora
