#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/FormEncoding.h"
#include "VelmoraDomain/base/HTTPRequest.h"
#include "VelmoraDomain/base/HTTPResponse.h"
#include "VelmoraDomain/base/HTTPTransport.h"
#include "VelmoraDomain/session/OwnerDeviceFailure.h"
#include "VelmoraDomain/session/OwnerDeviceStatus.h"
#include "VelmoraDomain/session/OwnerDeviceTokens.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The client of one computer's device API under "/_system/device/". A small
// immutable value built per use; keeps nothing between calls, so copies may
// be used from any thread at once. Every call blocks until the answer is in.
class OwnerDeviceClient {
public:
    static constexpr std::chrono::seconds requestTimeout{60};

    OwnerDeviceClient(WebOrigin computer, WebOrigin control, std::shared_ptr<HTTPTransport> transport);

    const WebOrigin& computer() const { return computer_; }
    const WebOrigin& control() const { return control_; }
    const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }

    // --- Request rules shared by every device API call.

    // The computer's root address with the path "/_system/device/" + name.
    Url endpointURL(std::string_view name) const;
    // GET with "Accept: application/json" and, with a token, the bearer header.
    HTTPRequest getRequest(const Url& url, const std::optional<std::string>& accessToken) const;
    // POST of the fields as a form: "Accept", then "Authorization" (with a
    // token), then "Content-Type: application/x-www-form-urlencoded".
    HTTPRequest formRequest(const Url& url, const FormFields& fields,
                            const std::optional<std::string>& accessToken) const;
    // Sends through the transport; any transport failure is `unreachable`.
    std::expected<HTTPResponse, OwnerDeviceFailure> send(const HTTPRequest& request,
                                                         std::stop_token stop = {}) const;

    // The computer's origin as issuer text: scheme "://" host [":" port], no final "/".
    std::string computerOriginText() const;
    // The computer origin text + "/_system/device": the token's audience.
    std::string resourceText() const;

    // --- Calls.

    std::expected<void, OwnerDeviceFailure> checkConfiguration() const;
    std::expected<OwnerDeviceTokens, OwnerDeviceFailure> exchange(const std::string& code,
                                                                  const std::string& codeVerifier) const;
    std::expected<OwnerDeviceTokens, OwnerDeviceFailure> refresh(const std::string& refreshToken) const;
    std::expected<OwnerDeviceStatus, OwnerDeviceFailure> status(const std::string& accessToken) const;
    std::expected<void, OwnerDeviceFailure> revoke(const std::string& token) const;
    // The ticket's life in seconds.
    std::expected<double, OwnerDeviceFailure> webSession(const std::string& accessToken,
                                                         const std::string& contextChallenge,
                                                         const std::string& destination) const;
    // The "web-session" endpoint: the only redeem address webSession accepts.
    Url webSessionURL() const;

    // The token endpoint call shared by exchange and refresh.
    std::expected<OwnerDeviceTokens, OwnerDeviceFailure> tokenRequest(const FormFields& fields) const;

private:
    WebOrigin computer_;
    WebOrigin control_;
    std::shared_ptr<HTTPTransport> transport_;
};

}  // namespace velmora
