#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/FakeAuthorizationCodes.h"
#include "tests/support/FakeComputerPages.h"
#include "tests/support/FakeHttpsServer.h"
#include "tests/support/FakeWebSessions.h"

namespace velmora {

// The owner's computer as the tests meet it: its device API under
// "/_system/device/" over HTTPS. Each endpoint checks its requests as the
// real computer would (a refusal takes no scripted answer) and answers from
// the test's script or from its own state.
//
// Endpoints (names for enqueue/requests):
//   "configuration"  GET, "Accept: application/json", no body, no
//                    credentials; answers configuration().
//   "token"          POST form ("Accept", then "Content-Type"), no
//                    credentials. grant_type "authorization_code" with
//                    exactly grant_type, code, redirect_uri, client_id,
//                    code_verifier, resource: the code must be one issued by
//                    authorizationCodes() and unused (single use), the S256
//                    of the verifier its challenge, redirect_uri, client_id
//                    and resource this computer's; a new token family. Or
//                    grant_type "refresh_token" with exactly grant_type,
//                    client_id, refresh_token: the family's current refresh
//                    token; both tokens rotate. A refresh token used again
//                    revokes its family. Refusals are 400 with "error".
//   "status"         GET, bearer, no body: the computer and its owner, or
//                    401 for a token that is not live.
//   "revoke"         POST form with exactly "token", no credentials: ends the
//                    family of that access or refresh token; always 200.
//   "web-session"    POST form ("Accept", "Authorization", "Content-Type")
//                    with exactly context_challenge (an S256 challenge) and
//                    destination (a path): records both, makes the challenge
//                    redeemable once for webSessionLifetime seconds and names
//                    the redeem address (this same path, for GET); 401 for a
//                    token that is not live.
// The owner's web pages ("redeem", "home", "page", "agent" and the others)
// are described in FakeComputerPages.h.
class FakeComputer : public FakeHttpsServer {
public:
    struct Options {
        std::string host = TestCertificates::computerHost;
        // The control origin the configuration names in "redirect_uri".
        std::string controlOrigin = std::string("https://") + TestCertificates::controlHost;
        // The server certificate; the test CA's computer leaf when null.
        const TestLeaf* certificate = nullptr;
        std::string ownerEmail = "owner@example.test";
        // How "status" names the computer; the host when empty.
        std::string statusHostname;
        double accessTokenLifetime = 3600;
        double webSessionLifetime = 60;
        // 0: a free port.
        int port = 0;
    };

    static constexpr const char* configurationEndpoint = "configuration";
    static constexpr const char* tokenEndpoint = "token";
    static constexpr const char* statusEndpoint = "status";
    static constexpr const char* revokeEndpoint = "revoke";
    static constexpr const char* webSessionEndpoint = "web-session";
    static constexpr const char* clientID = "velmora-ios";
    static constexpr const char* contextCookieName = "__Host-velmora_device_exchange";
    static constexpr const char* sessionCookieName = "__Host-velmora_session";
    static constexpr const char* redeemEndpoint = FakeComputerPages::redeemEndpoint;
    static constexpr const char* homeEndpoint = FakeComputerPages::homeEndpoint;
    static constexpr const char* framesEndpoint = FakeComputerPages::framesEndpoint;
    static constexpr const char* linksEndpoint = FakeComputerPages::linksEndpoint;
    static constexpr const char* picturedEndpoint = FakeComputerPages::picturedEndpoint;
    static constexpr const char* imageEndpoint = FakeComputerPages::imageEndpoint;
    static constexpr const char* pageEndpoint = FakeComputerPages::pageEndpoint;
    static constexpr const char* attachmentEndpoint = FakeComputerPages::attachmentEndpoint;
    static constexpr const char* agentEndpoint = FakeComputerPages::agentEndpoint;
    static constexpr const char* formEndpoint = FakeComputerPages::formEndpoint;
    static constexpr const char* formAnswerEndpoint = FakeComputerPages::formAnswerEndpoint;
    static constexpr const char* beaconEndpoint = FakeComputerPages::beaconEndpoint;
    static constexpr const char* agentPath = FakeComputerPages::agentPath;
    static constexpr const char* attachmentPath = FakeComputerPages::attachmentPath;
    static constexpr const char* picturedPath = FakeComputerPages::picturedPath;

    FakeComputer();
    explicit FakeComputer(Options options);
    ~FakeComputer() override;

    // origin() + "/_system/device/" + name.
    std::string endpointURL(const std::string& name) const;
    const std::string& controlOrigin() const { return controlOrigin_; }
    const Options& options() const { return options_; }

    // The configuration document answered now; every key the client reads,
    // matching this server: "issuer", "client_id", "redirect_uri",
    // "token_endpoint", "status_endpoint", "revocation_endpoint",
    // "approvals_endpoint", "upload_endpoint", "upload_max_bytes".
    nlohmann::json configuration() const;
    nlohmann::json defaultConfiguration() const;
    void setConfiguration(nlohmann::json document);
    // Changes the document in place, e.g. to drop or alter one key.
    void editConfiguration(const std::function<void(nlohmann::json&)>& edit);

    static constexpr long long defaultUploadMaxBytes = 64LL * 1024 * 1024;

    // --- Sign-in and tokens.

    // Where the control origin's sign-in records challenges and gets codes.
    const std::shared_ptr<FakeAuthorizationCodes>& authorizationCodes() const { return codes_; }

    struct Tokens {
        std::string accessToken;
        std::string refreshToken;
        std::string deviceID;
    };
    // A new token family, as if a sign-in had just redeemed a code.
    Tokens issueTokens();
    // A live token family, as kept between runs of the run command's fake.
    struct Grant {
        std::string deviceID;
        std::string accessToken;
        std::string refreshToken;
    };
    struct Grants {
        // Families ever made, so that device ids stay unique.
        long long issued = 0;
        std::vector<Grant> live;
    };
    Grants grants() const;
    // Before any client arrives: families kept from an earlier run.
    void restoreGrants(const Grants& grants);
    // Called after a family is made, rotated or revoked, before its answer
    // goes out; on the server's threads, outside the computer's lock.
    void onGrantsChanged(std::function<void()> changed);

    // Whether "status" and "web-session" accept this access token now.
    bool acceptsAccessToken(const std::string& token) const;
    // Whether a refresh with this token would succeed now.
    bool acceptsRefreshToken(const std::string& token) const;
    // Every secret this computer and its sign-ins handed out: access and
    // refresh tokens (rotated ones too), authorisation codes and web
    // session cookie values.
    std::vector<std::string> issuedSecrets() const;

    struct WebSessionRequest {
        std::string contextChallenge;
        std::string destination;
    };
    // Every accepted "web-session" request, in order.
    std::vector<WebSessionRequest> webSessions() const;

    // --- Owner web pages.

    // The redeem address "web-session" names: endpointURL("web-session").
    std::string redeemURL() const;
    // Makes a challenge redeemable as if "web-session" had accepted it
    // (without recording a request).
    void addWebSessionExchange(const std::string& contextChallenge, const std::string& destination);
    // Every exchange not yet redeemed is refused as expired from now on.
    void expireWebSessionExchanges();
    // A live session cookie value, as a redemption gives.
    std::string issueWebSession();
    bool acceptsWebSession(const std::string& sessionCookie) const;
    // Every session so far ends: pages redirect to the sign-in again.
    void expireWebSessions();
    // What "redeem" answers by default, spending the exchange; for scripted
    // answers that delay or wrap a real redemption.
    FakeAnswer redeemAnswer(const RecordedRequest& request);
    // The other site the pages frame and link to; started at first use.
    FakeForeignSite& foreignSite();
    // The body of the "attachment" answer.
    static const std::string& attachmentBytes() { return FakeComputerPages::attachmentBytes(); }

    // The answers of the faults a device API client must map; to enqueue.
    enum class Fault {
        invalidGrant,      // 400 {"error":"invalid_grant"}
        otherError,        // 400 {"error":"invalid_request"}
        notJSON,           // 400 with an HTML body
        unauthorized,      // 401 {"error":"invalid_token"}
        notFound,          // 404 without a body
        redirect,          // 302 to another host
        serverError,       // 500 {"error":"server_error"}
        unavailable,       // 503 without a body
        malformedJSON,     // 200 with a body that is not JSON
        emptyObject,       // 200 {}
        dropped,           // the connection closes without an answer
    };
    static FakeAnswer fault(Fault fault);

private:
    struct Family {
        std::string deviceID;
        std::string accessToken;
        std::string refreshToken;
        std::vector<std::string> formerRefreshTokens;
        std::vector<std::string> formerAccessTokens;
        bool revoked = false;
    };

    FakeAnswer answerToken(const RecordedRequest& request);
    FakeAnswer answerStatus(const RecordedRequest& request);
    FakeAnswer answerRevoke(const RecordedRequest& request);
    FakeAnswer answerWebSession(const RecordedRequest& request);
    // Under mutex_.
    Family& newFamily();
    void grantsChanged() const;
    FakeAnswer tokenAnswer(const Family& family) const;
    const Family* liveFamilyOfAccessToken(const std::string& token) const;

    Options options_;
    std::string controlOrigin_;
    std::shared_ptr<FakeAuthorizationCodes> codes_;
    mutable std::mutex mutex_;
    nlohmann::json configuration_;
    std::vector<Family> families_;
    long long issuedFamilies_ = 0;
    std::function<void()> grantsChanged_;
    std::vector<WebSessionRequest> webSessions_;
    std::shared_ptr<FakeWebSessions> webSessionState_;
    std::unique_ptr<FakeComputerPages> pages_;
};

}  // namespace velmora
