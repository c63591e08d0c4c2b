/*
 * Plays the computer's device API in memory: the constructor registers five endpoints, each
 * pairing a stateless request check with a handler that works on this object's state. Signing in
 * turns a single-use code into a token family, a refresh replaces both of its tokens, and a replay
 * or a revocation ends it; the status and web-session handlers admit only the current access token
 * of a family not revoked. One mutex guards families, configuration and recorded web sessions,
 * while codes and web session state live in shared objects of their own. The grants listener runs
 * after that mutex is released.
 */
#include "tests/support/FakeComputer.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <mutex>
#include <optional>

#include "VelmoraDomain/base/Crypto.h"
#include "tests/support/FakeRequestChecks.h"

namespace velmora {
namespace {

const std::string devicePath = "/_system/device/";

using fakecheck::Refusal;

// The first value under that name, or an empty string when the form lacks it, so callers can't
// tell a missing field from an empty one.
std::string field(const RecordedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.formFields())
        if (key == name) return value;
    return {};
}

// Cuts off seven characters, the length of "Bearer ", without looking at them. "Bearer abc" gives
// "abc"; a missing header or a bare "Bearer " gives an empty token, which liveFamilyOfAccessToken
// refuses.
std::string bearerToken(const RecordedRequest& request) {
    auto value = request.header("Authorization").value_or("");
    return value.size() > 7 ? value.substr(7) : std::string();
}

// An S256 challenge is a SHA-256 digest in base64url without padding: 32 bytes are 256 bits, and
// at 6 bits a character that takes 43 characters. The cast matters because std::isalnum is
// undefined for a negative char.
bool isChallenge(const std::string& text) {
    return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

std::string freshToken(const char* prefix) { return prefix + base64UrlEncode(secureRandomBytes(24)); }

FakeAnswer invalidToken() {
    return FakeAnswer::error(401, "invalid_token").withHeader("WWW-Authenticate", "Bearer error=\"invalid_token\"");
}

}  // namespace

FakeComputer::FakeComputer() : FakeComputer(Options{}) {}

// options_ copies the whole struct before controlOrigin is moved out of the argument, so options()
// still holds it. The base class is built before either, which lets the body use origin() for the
// configuration.
FakeComputer::FakeComputer(Options options)
    : FakeHttpsServer(options.certificate != nullptr ? *options.certificate : TestCertificates::shared().computer(),
                      options.host, options.port),
      options_(options),
      controlOrigin_(std::move(options.controlOrigin)),
      codes_(std::make_shared<FakeAuthorizationCodes>()),
      webSessionState_(std::make_shared<FakeWebSessions>()) {
    if (options_.statusHostname.empty()) options_.statusHostname = options_.host;
    configuration_ = defaultConfiguration();

    addEndpoint({
        .name = configurationEndpoint,
        .pathPattern = devicePath + configurationEndpoint,
        .methods = {"GET"},
        .check =
            [](const RecordedRequest& request) {
                return fakecheck::first(fakecheck::accept(request, "application/json"), fakecheck::noBody(request),
                                        fakecheck::noAuthorization(request));
            },
        .respond = [this](const RecordedRequest&) { return FakeAnswer::json(200, configuration()); },
    });

    addEndpoint({
        .name = tokenEndpoint,
        .pathPattern = devicePath + tokenEndpoint,
        .methods = {"POST"},
        .check =
            [](const RecordedRequest& request) -> Refusal {
                if (auto refusal = fakecheck::first(
                        fakecheck::accept(request, "application/json"),
                        fakecheck::contentType(request, "application/x-www-form-urlencoded"),
                        fakecheck::noAuthorization(request), fakecheck::headersInOrder(request, {"Accept", "Content-Type"})))
                    return refusal;
                const auto fields = request.formFields();
                // Takes the first field's value whatever its name; the order check below then
                // wants grant_type in that place. An empty form gives an empty grant and ends as
                // unsupported_grant_type.
                const std::string grant = fields.empty() ? std::string() : fields.front().second;
                if (grant == "authorization_code")
                    return fakecheck::formFieldsInOrder(request, {"grant_type", "code", "redirect_uri", "client_id",
                                                                  "code_verifier", "resource"});
                if (grant == "refresh_token")
                    return fakecheck::formFieldsInOrder(request, {"grant_type", "client_id", "refresh_token"});
                return FakeAnswer::error(400, "unsupported_grant_type");
            },
        .respond = [this](const RecordedRequest& request) { return answerToken(request); },
    });

    addEndpoint({
        .name = statusEndpoint,
        .pathPattern = devicePath + statusEndpoint,
        .methods = {"GET"},
        .check =
            [](const RecordedRequest& request) {
                return fakecheck::first(fakecheck::accept(request, "application/json"), fakecheck::noBody(request),
                                        fakecheck::bearer(request));
            },
        .respond = [this](const RecordedRequest& request) { return answerStatus(request); },
    });

    addEndpoint({
        .name = revokeEndpoint,
        .pathPattern = devicePath + revokeEndpoint,
        .methods = {"POST"},
        .check =
            [](const RecordedRequest& request) {
                return fakecheck::first(fakecheck::accept(request, "application/json"),
                                        fakecheck::contentType(request, "application/x-www-form-urlencoded"),
                                        fakecheck::noAuthorization(request),
                                        fakecheck::headersInOrder(request, {"Accept", "Content-Type"}),
                                        fakecheck::formFieldsInOrder(request, {"token"}));
            },
        .respond = [this](const RecordedRequest& request) { return answerRevoke(request); },
    });

    addEndpoint({
        .name = webSessionEndpoint,
        .pathPattern = devicePath + webSessionEndpoint,
        .methods = {"POST"},
        .check =
            [](const RecordedRequest& request) {
                return fakecheck::first(fakecheck::accept(request, "application/json"), fakecheck::bearer(request),
                                        fakecheck::contentType(request, "application/x-www-form-urlencoded"),
                                        fakecheck::headersInOrder(request, {"Accept", "Authorization", "Content-Type"}),
                                        fakecheck::formFieldsInOrder(request, {"context_challenge", "destination"}));
            },
        .respond = [this](const RecordedRequest& request) { return answerWebSession(request); },
    });

    // Built last, since the pages add their endpoints to this server and read its options. They
    // share webSessionState_ with answerWebSession, so an exchange recorded there can be redeemed
    // on the web side.
    pages_ = std::make_unique<FakeComputerPages>(*this, webSessionState_);
}

// Stops before the state the handlers read goes away.
FakeComputer::~FakeComputer() { stop(); }

std::string FakeComputer::endpointURL(const std::string& name) const { return origin() + devicePath + name; }

// Takes no lock itself and reads no guarded member. The redirect_uri here is the same string
// answerToken compares with; a test that edits the document changes what the client is told, not
// what the token endpoint accepts.
nlohmann::json FakeComputer::defaultConfiguration() const {
    return {
        {"issuer", origin()},
        {"client_id", clientID},
        {"redirect_uri", controlOrigin_ + "/ios/callback"},
        {"token_endpoint", endpointURL("token")},
        {"status_endpoint", endpointURL("status")},
        {"revocation_endpoint", endpointURL("revoke")},
        {"approvals_endpoint", endpointURL("approvals")},
        {"upload_endpoint", endpointURL("uploads")},
        {"upload_max_bytes", defaultUploadMaxBytes},
    };
}

nlohmann::json FakeComputer::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

void FakeComputer::setConfiguration(nlohmann::json document) {
    std::lock_guard lock(mutex_);
    configuration_ = std::move(document);
}

// The callback runs with mutex_ held, so calling configuration() or another locking method from it
// would deadlock; it must work on the reference it is given.
void FakeComputer::editConfiguration(const std::function<void(nlohmann::json&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(configuration_);
}

// The reference is good only while the caller's lock is held, because a later push_back can move
// the vector's elements. The counter is raised first, so a fresh computer starts with device-1,
// and it never goes down, so ids of revoked families are not reused.
FakeComputer::Family& FakeComputer::newFamily() {
    Family family;
    family.deviceID = "device-" + std::to_string(++issuedFamilies_);
    family.accessToken = freshToken("access-");
    family.refreshToken = freshToken("refresh-");
    families_.push_back(std::move(family));
    return families_.back();
}

FakeAnswer FakeComputer::tokenAnswer(const Family& family) const {
    return FakeAnswer::json(200, {{"access_token", family.accessToken},
                                  {"token_type", "Bearer"},
                                  {"expires_in", options_.accessTokenLifetime},
                                  {"refresh_token", family.refreshToken},
                                  {"device_id", family.deviceID}})
        .withHeader("Cache-Control", "no-store");
}

FakeComputer::Tokens FakeComputer::issueTokens() {
    Tokens tokens;
    {
        std::lock_guard lock(mutex_);
        const Family& family = newFamily();
        tokens = Tokens{family.accessToken, family.refreshToken, family.deviceID};
    }
    grantsChanged();
    return tokens;
}

// Leaves out revoked families and all former tokens. A rotated refresh token replayed after
// restoreGrants is thus merely unknown: it gets invalid_grant but no longer revokes its family.
FakeComputer::Grants FakeComputer::grants() const {
    std::lock_guard lock(mutex_);
    Grants grants{issuedFamilies_, {}};
    for (const Family& family : families_)
        if (!family.revoked) grants.live.push_back({family.deviceID, family.accessToken, family.refreshToken});
    return grants;
}

// Keeps the higher counter: with 0 families here and 5 issued before, the next one is device-6
// even if only two of the five are still live. Families are appended, not replaced, so restoring
// twice would duplicate them, and the listener is not told.
void FakeComputer::restoreGrants(const Grants& grants) {
    std::lock_guard lock(mutex_);
    issuedFamilies_ = std::max(issuedFamilies_, grants.issued);
    for (const Grant& grant : grants.live) {
        Family family;
        family.deviceID = grant.deviceID;
        family.accessToken = grant.accessToken;
        family.refreshToken = grant.refreshToken;
        families_.push_back(std::move(family));
    }
}

void FakeComputer::onGrantsChanged(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    grantsChanged_ = std::move(changed);
}

// The callback is copied under the lock and called without it, so it may call grants(), which
// takes the same non-recursive mutex. Callers must have released the lock too.
void FakeComputer::grantsChanged() const {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        changed = grantsChanged_;
    }
    if (changed) changed();
}

// The pointer aims into families_, so it is good only while mutex_ is held. A rotated access token
// matches nothing, as only the current one is compared, and the empty test keeps a request without
// a token from matching.
const FakeComputer::Family* FakeComputer::liveFamilyOfAccessToken(const std::string& token) const {
    for (const auto& family : families_)
        if (!family.revoked && !token.empty() && family.accessToken == token) return &family;
    return nullptr;
}

bool FakeComputer::acceptsAccessToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return liveFamilyOfAccessToken(token) != nullptr;
}

bool FakeComputer::acceptsRefreshToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return std::any_of(families_.begin(), families_.end(),
                       [&](const Family& family) { return !family.revoked && family.refreshToken == token; });
}

std::vector<FakeComputer::WebSessionRequest> FakeComputer::webSessions() const {
    std::lock_guard lock(mutex_);
    return webSessions_;
}

FakeAnswer FakeComputer::answerToken(const RecordedRequest& request) {
    // Comes before the code is redeemed, so a wrong client_id leaves the code usable, unlike the
    // later refusals.
    if (field(request, "client_id") != clientID) return FakeAnswer::error(400, "invalid_client");

    if (field(request, "grant_type") == "refresh_token") {
        const std::string presented = field(request, "refresh_token");
        // Filled under the lock, while the family can be read, but returned only after the
        // listener has run.
        std::optional<FakeAnswer> rotated;
        bool revoked = false;
        {
            std::lock_guard lock(mutex_);
            // Take a family holding refresh-A. Presenting refresh-A moves it to the former tokens
            // and installs refresh-B; presenting refresh-A again matches the former list and
            // revokes the family, after which refresh-B is refused as well. A replay gets the same
            // invalid_grant as an unknown token.
            for (auto& family : families_) {
                if (presented.empty()) break;
                if (family.refreshToken == presented && !family.revoked) {
                    family.formerRefreshTokens.push_back(family.refreshToken);
                    // Former access tokens are kept for issuedSecrets alone; no check accepts
                    // them.
                    family.formerAccessTokens.push_back(family.accessToken);
                    family.accessToken = freshToken("access-");
                    family.refreshToken = freshToken("refresh-");
                    rotated = tokenAnswer(family);
                    break;
                }
                if (std::find(family.formerRefreshTokens.begin(), family.formerRefreshTokens.end(), presented) !=
                    family.formerRefreshTokens.end()) {
                    // A rotated token presented again: someone else may hold it.
                    family.revoked = true;
                    revoked = true;
                    break;
                }
            }
        }
        if (rotated || revoked) grantsChanged();
        return rotated ? *rotated : FakeAnswer::error(400, "invalid_grant");
    }

    // The code is spent by this presentation whatever comes of it.
    const auto challenge = codes_->redeem(field(request, "code"));
    if (!challenge) return FakeAnswer::error(400, "invalid_grant", "unknown or used code");
    if (field(request, "redirect_uri") != controlOrigin_ + "/ios/callback")
        return FakeAnswer::error(400, "invalid_grant", "redirect_uri differs");
    if (s256Challenge(field(request, "code_verifier")) != *challenge)
        return FakeAnswer::error(400, "invalid_grant", "verifier does not match");
    if (field(request, "resource") != origin() + "/_system/device") return FakeAnswer::error(400, "invalid_target");
    std::optional<FakeAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        // The answer is built inside the lock because newFamily returns a reference into
        // families_.
        answer = tokenAnswer(newFamily());
    }
    grantsChanged();
    return *answer;
}

FakeAnswer FakeComputer::answerStatus(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (liveFamilyOfAccessToken(bearerToken(request)) == nullptr) return invalidToken();
    return FakeAnswer::json(200, {{"computer", {{"hostname", options_.statusHostname}}},
                                  {"owner", {{"email", options_.ownerEmail}}}});
}

// A rotated refresh token ends its family too, not just the current one. The listener is called
// only when some family really changed, so revoking the same token twice reports once.
FakeAnswer FakeComputer::answerRevoke(const RecordedRequest& request) {
    const std::string token = field(request, "token");
    bool revoked = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& family : families_) {
            const bool former = std::find(family.formerRefreshTokens.begin(), family.formerRefreshTokens.end(),
                                          token) != family.formerRefreshTokens.end();
            if (!token.empty() && !family.revoked &&
                (family.accessToken == token || family.refreshToken == token || former)) {
                family.revoked = true;
                revoked = true;
            }
        }
    }
    if (revoked) grantsChanged();
    // Unknown tokens too: the answer tells nothing about what was known.
    return FakeAnswer::empty(200);
}

// The token is judged before the form, so a dead token with a bad challenge still gets 401, not
// 400. Nothing is recorded until both pass.
FakeAnswer FakeComputer::answerWebSession(const RecordedRequest& request) {
    const std::string challenge = field(request, "context_challenge");
    const std::string destination = field(request, "destination");
    std::lock_guard lock(mutex_);
    if (liveFamilyOfAccessToken(bearerToken(request)) == nullptr) return invalidToken();
    if (!isChallenge(challenge) || destination.empty() || destination.front() != '/')
        return FakeAnswer::error(400, "invalid_request");
    webSessions_.push_back({challenge, destination});
    webSessionState_->addExchange(challenge, destination, std::chrono::duration<double>(options_.webSessionLifetime));
    return FakeAnswer::json(200, {{"redeem_uri", endpointURL(webSessionEndpoint)},
                                  {"context_cookie", contextCookieName},
                                  {"expires_in", options_.webSessionLifetime}});
}

std::string FakeComputer::redeemURL() const { return endpointURL(webSessionEndpoint); }

// Skips the tests of answerWebSession, so the challenge and the destination go into the shared
// state as given, and webSessions() does not show them.
void FakeComputer::addWebSessionExchange(const std::string& contextChallenge, const std::string& destination) {
    webSessionState_->addExchange(contextChallenge, destination,
                                  std::chrono::duration<double>(options_.webSessionLifetime));
}

void FakeComputer::expireWebSessionExchanges() { webSessionState_->expireExchanges(); }

// Gathers codes and sessions before taking mutex_, then adds each family's current and former
// tokens. Revoked families are included, since a secret that no longer works was still handed out.
// The parts are read one after another, so what is issued meanwhile may be in or out.
std::vector<std::string> FakeComputer::issuedSecrets() const {
    std::vector<std::string> secrets = codes_->issued();
    for (const std::string& session : webSessionState_->issuedSessions()) secrets.push_back(session);
    std::lock_guard lock(mutex_);
    for (const Family& family : families_) {
        secrets.push_back(family.accessToken);
        secrets.push_back(family.refreshToken);
        secrets.insert(secrets.end(), family.formerRefreshTokens.begin(), family.formerRefreshTokens.end());
        secrets.insert(secrets.end(), family.formerAccessTokens.begin(), family.formerAccessTokens.end());
    }
    return secrets;
}

std::string FakeComputer::issueWebSession() { return webSessionState_->issueSession(); }

bool FakeComputer::acceptsWebSession(const std::string& sessionCookie) const {
    return webSessionState_->isLive(sessionCookie);
}

void FakeComputer::expireWebSessions() { webSessionState_->expireSessions(); }

FakeAnswer FakeComputer::redeemAnswer(const RecordedRequest& request) { return pages_->redeem(request); }

FakeForeignSite& FakeComputer::foreignSite() { return pages_->foreignSite(); }

// Only builds an answer; no family or code changes, so a client that gets invalid_grant from here
// may still hold live tokens.
FakeAnswer FakeComputer::fault(Fault fault) {
    switch (fault) {
        case Fault::invalidGrant:
            return FakeAnswer::error(400, "invalid_grant");
        case Fault::otherError:
            return FakeAnswer::error(400, "invalid_request");
        case Fault::notJSON:
            return FakeAnswer::text(400, "<html><body>Bad request</body></html>", "text/html");
        case Fault::unauthorized:
            return invalidToken();
        case Fault::notFound:
            return FakeAnswer::empty(404);
        case Fault::redirect:
            return FakeAnswer::text(302, "moved", "text/plain").withHeader("Location", "https://elsewhere.example.test/");
        case Fault::serverError:
            return FakeAnswer::error(500, "server_error");
        case Fault::unavailable:
            return FakeAnswer::empty(503);
        case Fault::malformedJSON:
            // The status says success but the object breaks off after its first key, so a client
            // must parse the body before it relies on the 200.
            return FakeAnswer::text(200, "{\"access_token\": ", "application/json");
        case Fault::emptyObject:
            return FakeAnswer::json(200, nlohmann::json::object());
        case Fault::dropped:
            return FakeAnswer::dropped();
    }
    return FakeAnswer::empty(500);
}

}  // namespace velmora
