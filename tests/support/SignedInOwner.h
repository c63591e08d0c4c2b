#pragma once

#include <memory>
#include <string>

#include "VelmoraApp/webview/core/HomeDocument.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"
#include "tests/support/FakeOwnerServers.h"

namespace velmora {

// An owner signed in to the fake computer, which is served as "localhost"
// so that web views reach it, with the sign-in kept as the owner's keyring
// item in the test environment's keyring.
class SignedInOwner : public FakeOwnerServers {
public:
    enum class Through {
        // The sign-in form submitted with "approve", as a person would; the
        // session signs in again the same way.
        signInForm,
        // Tokens the computer issued, stored straight in the keyring; the
        // session has no sign-in of its own.
        keyringItem,
    };

    explicit SignedInOwner(Through through = Through::signInForm,
                           std::string controlHost = TestCertificates::controlHost);

    std::shared_ptr<LiveOwnerSession> session;

    WebNavigationPolicy policy() const { return WebNavigationPolicy(origin(), WebOrigin::parse(control.origin())); }
    WebSessionOpener opener() const { return WebSessionOpener(session); }
    HomeDocument homeDocument() const { return HomeDocument::remote(page("/")); }

    // Puts a live web-session cookie of the computer for `domain` in
    // `store`; whether the store kept it.
    bool addSessionCookie(const std::shared_ptr<WebKitDataStore>& store, const std::string& domain = "localhost");

    // The web views accept the computer's certificate for its name.
    static OwnerWebViewOptions webViewOptions();
};

}  // namespace velmora
