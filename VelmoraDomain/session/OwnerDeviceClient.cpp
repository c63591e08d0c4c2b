/*
 * Speaks the device endpoints of one computer over HTTP: checking its configuration, trading a
 * code or a refresh token for tokens, asking for status, revoking, and requesting a web session.
 * Each operation builds a GET or form POST, passes it through one send step, then judges the
 * status code before it looks at the JSON body. Failures are reduced to three: unreachable,
 * rejected and unsupported. The distinction matters to the session code, which keeps the stored
 * authorization on unreachable but may delete it on the other two. The client keeps no tokens;
 * callers pass them in.
 */
#include "VelmoraDomain/session/OwnerDeviceClient.h"

#include <cstdlib>

#include "VelmoraDomain/session/PhoneClient.h"
#include "VelmoraDomain/base/StrictJson.h"
#include "VelmoraDomain/base/UnicodeText.h"
#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {
namespace {

// Has no leading slash because it is appended to the path of the computer's URL: a root path of
// "/" and the name "token" give "/_system/device/token".
constexpr std::string_view devicePath = "_system/device/";

std::string bearer(const std::string& token) { return "Bearer " + token; }

// The answer's body as a JSON object, or nothing.
std::optional<nlohmann::json> jsonObject(const HTTPResponse& response) {
    // Valid JSON of another kind, such as an array or a number, counts as nothing too, so callers
    // can look up keys without checking the type again.
    auto json = parseJson(response.body);
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

}  // namespace

OwnerDeviceClient::OwnerDeviceClient(WebOrigin computer, WebOrigin control, std::shared_ptr<HTTPTransport> transport)
    : computer_(std::move(computer)), control_(std::move(control)), transport_(std::move(transport)) {}

Url OwnerDeviceClient::endpointURL(std::string_view name) const {
    Url root = computer_.url();
    // The URL is derived from the computer's own origin, so the requests, the configuration check
    // and the web-session check all compare against the same text.
    auto url = root.withPath(root.path() + std::string(devicePath) + std::string(name));
    // Endpoint names are fixed plain path segments.
    if (!url) std::abort();
    return *url;
}

// Without an access token no Authorization header is sent, as for the configuration request, which
// is made before any token exists.
HTTPRequest OwnerDeviceClient::getRequest(const Url& url, const std::optional<std::string>& accessToken) const {
    HTTPHeaders headers{{"Accept", "application/json"}};
    if (accessToken) headers.emplace_back("Authorization", bearer(*accessToken));
    return HTTPRequest("GET", url, std::move(headers), {}, requestTimeout);
}

// Token and revoke requests pass no access token here, since their credentials travel in the form
// body; the web-session request passes one.
HTTPRequest OwnerDeviceClient::formRequest(const Url& url, const FormFields& fields,
                                           const std::optional<std::string>& accessToken) const {
    HTTPHeaders headers{{"Accept", "application/json"}};
    if (accessToken) headers.emplace_back("Authorization", bearer(*accessToken));
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return HTTPRequest("POST", url, std::move(headers), formEncodedBody(fields), requestTimeout);
}

// Only a transport failure becomes an error here. An answer with any status code, even 500, is
// returned as a response, and each caller must check the status itself.
std::expected<HTTPResponse, OwnerDeviceFailure> OwnerDeviceClient::send(const HTTPRequest& request,
                                                                        std::stop_token stop) const {
    auto response = transport_->data(request, std::move(stop));
    if (!response) return std::unexpected(OwnerDeviceFailure::unreachable);
    return std::move(*response);
}

std::string OwnerDeviceClient::computerOriginText() const { return computer_.text(); }

// Names the device endpoints as the resource the code is exchanged for; the refresh request does
// not send it.
std::string OwnerDeviceClient::resourceText() const { return computerOriginText() + "/_system/device"; }

Url OwnerDeviceClient::webSessionURL() const { return endpointURL("web-session"); }

// Succeeds only when the computer describes exactly the endpoints and client this code will use. A
// status of 503 reads as unreachable, so trying later may help, while 404 or any other status
// below 500 except 200 reads as unsupported.
std::expected<void, OwnerDeviceFailure> OwnerDeviceClient::checkConfiguration() const {
    auto response = send(getRequest(endpointURL("configuration"), std::nullopt));
    if (!response) return std::unexpected(response.error());
    if (response->status != 200)
        return std::unexpected(response->status >= 500 ? OwnerDeviceFailure::unreachable
                                                        : OwnerDeviceFailure::unsupported);
    auto body = jsonObject(*response);
    if (!body) return std::unexpected(OwnerDeviceFailure::unsupported);

    // The values are compared as exact text, so even a differing trailing slash in one of them
    // makes the computer unsupported.
    const std::pair<std::string_view, std::string> expected[] = {
        {"issuer", computerOriginText()},
        {"client_id", std::string(PhoneClient::clientID)},
        {"redirect_uri", PhoneClient::callbackURL(control_).text()},
        {"token_endpoint", endpointURL("token").text()},
        {"status_endpoint", endpointURL("status").text()},
        {"revocation_endpoint", endpointURL("revoke").text()},
    };
    // Every key must be readable before any value is compared.
    std::vector<std::string> values;
    for (const auto& [key, _] : expected) {
        auto value = requiredString(*body, key);
        if (!value) return std::unexpected(OwnerDeviceFailure::unsupported);
        values.push_back(std::move(*value));
    }
    // The first loop either added one value per expected key or returned, so equal indexes refer
    // to the same key.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] != expected[i].second) return std::unexpected(OwnerDeviceFailure::unsupported);
    return {};
}

std::expected<OwnerDeviceTokens, OwnerDeviceFailure> OwnerDeviceClient::exchange(const std::string& code,
                                                                                 const std::string& codeVerifier) const {
    // The redirect address is built the same way as the one checkConfiguration compares, and the
    // verifier belongs to the sign-in attempt that obtained the code.
    return tokenRequest({
        {"grant_type", "authorization_code"},
        {"code", code},
        {"redirect_uri", PhoneClient::callbackURL(control_).text()},
        {"client_id", std::string(PhoneClient::clientID)},
        {"code_verifier", codeVerifier},
        {"resource", resourceText()},
    });
}

// Shares the answer checks of the code exchange, so a refresh must also return a new refresh token
// and a device ID to count as successful.
std::expected<OwnerDeviceTokens, OwnerDeviceFailure> OwnerDeviceClient::refresh(const std::string& refreshToken) const {
    return tokenRequest({
        {"grant_type", "refresh_token"},
        {"client_id", std::string(PhoneClient::clientID)},
        {"refresh_token", refreshToken},
    });
}

std::expected<OwnerDeviceTokens, OwnerDeviceFailure> OwnerDeviceClient::tokenRequest(const FormFields& fields) const {
    auto response = send(formRequest(endpointURL("token"), fields, std::nullopt));
    if (!response) return std::unexpected(response.error());
    // Only a 400 whose error is "invalid_grant" means the grant itself is refused. Any other 400,
    // with or without a readable body, counts as unreachable, so the session code does not delete
    // the stored authorization over it.
    if (response->status == 400) {
        auto body = jsonObject(*response);
        if (body) {
            auto error = requiredString(*body, "error");
            if (error && *error == "invalid_grant") return std::unexpected(OwnerDeviceFailure::rejected);
        }
        return std::unexpected(OwnerDeviceFailure::unreachable);
    }
    if (response->status == 404) return std::unexpected(OwnerDeviceFailure::unsupported);
    if (response->status != 200) return std::unexpected(OwnerDeviceFailure::unreachable);

    // A 200 answer that cannot be used is treated like no answer, not as a refusal, which would
    // cost the stored authorization.
    const auto unreadable = std::unexpected(OwnerDeviceFailure::unreachable);
    auto body = jsonObject(*response);
    if (!body) return unreadable;
    auto accessToken = requiredString(*body, "access_token");
    auto tokenType = requiredString(*body, "token_type");
    auto expiresIn = requiredNumber(*body, "expires_in");
    auto refreshToken = requiredString(*body, "refresh_token");
    auto deviceID = requiredString(*body, "device_id");
    if (!accessToken || !tokenType || !expiresIn || !refreshToken || !deviceID) return unreadable;
    // The token type is compared without regard to case, so "Bearer" and "bearer" both pass.
    // Writing the lifetime test as a negated comparison turns away NaN along with zero and
    // negative numbers.
    if (lowercased(*tokenType) != "bearer" || accessToken->empty() || refreshToken->empty() ||
        !(*expiresIn > 0))
        return unreadable;
    return OwnerDeviceTokens::make(std::move(*accessToken), std::move(*refreshToken), *expiresIn,
                                   std::move(*deviceID));
}

// Tells whether the computer still accepts the access token: 401 means it does not, 404 that there
// is no such endpoint. A 200 answer lacking the hostname or email counts as unreachable, so a
// garbled body does not end a session.
std::expected<OwnerDeviceStatus, OwnerDeviceFailure> OwnerDeviceClient::status(const std::string& accessToken) const {
    auto response = send(getRequest(endpointURL("status"), accessToken));
    if (!response) return std::unexpected(response.error());
    if (response->status == 401) return std::unexpected(OwnerDeviceFailure::rejected);
    if (response->status == 404) return std::unexpected(OwnerDeviceFailure::unsupported);
    if (response->status != 200) return std::unexpected(OwnerDeviceFailure::unreachable);

    auto body = jsonObject(*response);
    if (!body) return std::unexpected(OwnerDeviceFailure::unreachable);
    auto computer = requiredObject(*body, "computer");
    auto owner = requiredObject(*body, "owner");
    if (!computer || !owner) return std::unexpected(OwnerDeviceFailure::unreachable);
    auto hostname = requiredString(**computer, "hostname");
    auto email = requiredString(**owner, "email");
    if (!hostname || !email) return std::unexpected(OwnerDeviceFailure::unreachable);
    return OwnerDeviceStatus::make(std::move(*hostname), std::move(*email));
}

// Sends the token in the form without an Authorization header, so it also works when the access
// token has expired. The session code ignores the result and carries on whether or not the
// computer answered.
std::expected<void, OwnerDeviceFailure> OwnerDeviceClient::revoke(const std::string& token) const {
    auto response = send(formRequest(endpointURL("revoke"), {{"token", token}}, std::nullopt));
    if (!response) return std::unexpected(response.error());
    if (response->status != 200) return std::unexpected(OwnerDeviceFailure::unreachable);
    return {};
}

// Returns the lifetime of the web session offer in seconds; the caller turns it into a point in
// time.
std::expected<double, OwnerDeviceFailure> OwnerDeviceClient::webSession(const std::string& accessToken,
                                                                       const std::string& contextChallenge,
                                                                       const std::string& destination) const {
    auto response = send(formRequest(webSessionURL(),
                                     {{"context_challenge", contextChallenge}, {"destination", destination}},
                                     accessToken));
    if (!response) return std::unexpected(response.error());
    if (response->status == 401) return std::unexpected(OwnerDeviceFailure::rejected);
    if (response->status == 404) return std::unexpected(OwnerDeviceFailure::unsupported);
    if (response->status != 200) return std::unexpected(OwnerDeviceFailure::unreachable);

    // Here an unusable 200 answer means unsupported rather than unreachable, which leads
    // openWebSessionNow to ask for the status and so tell a missing feature from a refused device.
    const auto refused = std::unexpected(OwnerDeviceFailure::unsupported);
    auto body = jsonObject(*response);
    if (!body) return refused;
    auto redeem = requiredString(*body, "redeem_uri");
    auto cookie = requiredString(*body, "context_cookie");
    auto expiresIn = requiredNumber(*body, "expires_in");
    if (!redeem || !cookie || !expiresIn) return refused;
    // The ticket is built from this client's own URL and the fixed cookie name, not from the
    // answer, so an answer naming others would not match the ticket and is refused.
    if (*redeem != webSessionURL().text() || *cookie != WebSessionExchange::contextCookieName || !(*expiresIn > 0))
        return refused;
    return *expiresIn;
}

}  // namespace velmora
