#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeAuthorizationCodes.h"
#include "tests/support/FakeHttpsServer.h"

namespace velmora {

class FakeComputer;

// The sign-in service at the control origin, over HTTPS with the control
// certificate.
//
// Endpoints always served (names for enqueue/requests):
//   "computer-login"  GET "/computer-login" with exactly "return_to" (a path
//                     starting with "/"): a plain page, where the computer
//                     sends a browser without a web session; else 400.
//   "logout"          GET "/logout": a plain page.
//
// Endpoints once offerSignIn() names the computer it signs in to:
//   "sign-in"   GET "/ios/sign-in" with exactly "code_challenge" (an S256
//               challenge), "state" and optionally "device_name": a small
//               HTML page whose form posts back here with one of the
//               outcomes below; anything else is 400.
//               POST "/ios/sign-in" (that form): records the sign-in and
//               answers 303 to "/ios/callback" with "state" and either
//               "code" (issued by the computer for the challenge) and
//               "iss" = the computer's origin ("approve"), "error"
//               "access_denied" and "iss" = the computer's origin, or
//               "error" = the outcome and "iss" = this origin (the errors
//               the control origin itself reports).
//   "callback"  GET "/ios/callback": a plain page.
class FakeControlOrigin : public FakeHttpsServer {
public:
    // At `port` on 127.0.0.1, or a free port when 0.
    explicit FakeControlOrigin(std::string host = TestCertificates::controlHost, int port = 0);
    ~FakeControlOrigin() override;

    // Outcomes the sign-in form offers.
    static constexpr const char* approve = "approve";
    static constexpr const char* computerLoginEndpoint = "computer-login";
    static constexpr const char* logoutEndpoint = "logout";
    static const std::vector<std::string>& outcomes();

    // Serves the sign-in pages for this computer. The computer's state is
    // shared, so this origin may outlive it.
    void offerSignIn(const FakeComputer& computer);

    struct SignIn {
        std::string codeChallenge;
        std::string state;
        std::string outcome;
    };
    // Every submitted sign-in form, in order.
    std::vector<SignIn> signIns() const;

private:
    FakeAnswer showSignIn(const RecordedRequest& request) const;
    FakeAnswer submitSignIn(const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::shared_ptr<FakeAuthorizationCodes> codes_;
    std::string computerOrigin_;
    std::vector<SignIn> signIns_;
};

}  // namespace velmora
