/*
 * Decides whether the address that ended a sign-in yields a grant. `grant` checks the address
 * itself, then collects its query items, then compares the state, and only then reads an error or
 * a code. The "iss" item, checked by `issuerOrigin`, tells who is speaking: the control origin may
 * only report errors, while a computer may give a code or a denial.
 */
#include "VelmoraDomain/session/PhoneSignInCallback.h"

#include <map>

#include "VelmoraDomain/session/PhoneClient.h"

namespace velmora {
namespace {

// Gives none for a code it does not know, which `grant` turns into `failed`.
std::optional<SignInFailure> controlOriginError(const std::string& code) {
    static const std::map<std::string, SignInFailure, std::less<>> failures = {
        {"no_computer", SignInFailure::noComputer},
        {"computer_pending", SignInFailure::computerPending},
        {"computer_failed", SignInFailure::computerFailed},
        {"phone_sign_in_unavailable", SignInFailure::unsupportedComputer},
        {"computer_unreachable", SignInFailure::computerUnreachable},
    };
    auto found = failures.find(code);
    if (found == failures.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::expected<PhoneSignInGrant, SignInFailure> PhoneSignInCallback::grant(const Url& callback,
                                                                         const PhoneSignInAttempt& attempt,
                                                                         const WebOrigin& control) {
    const auto fail = [] { return std::unexpected(SignInFailure::failed); };

    auto origin = WebOrigin::fromURL(callback);
    if (!origin || *origin != control || callback.scheme() != "https") return fail();
    if (callback.path() != PhoneClient::callbackPath) return fail();
    // Origin and path say nothing about these two parts, so they need their own check.
    if (callback.hasUserInfo() || callback.fragment()) return fail();

    std::map<std::string, std::string, std::less<>> items;
    for (const auto& item : callback.queryItems()) {
        if (!item.value) return fail();
        // `emplace` refuses a name already present, so "state=a&state=b" fails instead of one
        // value being picked. This holds for names not used below too.
        if (!items.emplace(item.name, *item.value).second) return fail();
    }
    const auto value = [&items](std::string_view name) -> const std::string* {
        auto found = items.find(name);
        return found == items.end() ? nullptr : &found->second;
    };

    // The state decides before anything else the callback says.
    const std::string* state = value("state");
    // With a missing or different state, even a reported error is ignored and the result is plain
    // `failed`.
    if (state == nullptr || *state != attempt.state()) return fail();

    std::optional<WebOrigin> issuer;
    // A malformed issuer leaves `issuer` empty, as a missing one does, and both branches below
    // then fail.
    if (const std::string* iss = value("iss")) issuer = issuerOrigin(*iss);

    if (const std::string* error = value("error")) {
        if (!issuer) return fail();
        // The issuer decides what an error means: "access_denied" from a computer is `denied`, but
        // from the control origin it has no table row and becomes `failed`.
        if (*issuer == control) return std::unexpected(controlOriginError(*error).value_or(SignInFailure::failed));
        if (*error == "access_denied") return std::unexpected(SignInFailure::denied);
        return fail();
    }

    const std::string* code = value("code");
    if (code == nullptr || code->empty() || !issuer || *issuer == control) return fail();
    return PhoneSignInGrant(*code, *issuer);
}

std::optional<WebOrigin> PhoneSignInCallback::issuerOrigin(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return std::nullopt;
    const UrlParts& parts = url->parts();
    if (parts.scheme != "https" || url->hasUserInfo() || parts.query || parts.fragment || !parts.path.empty())
        return std::nullopt;
    auto origin = WebOrigin::fromURL(*url);
    // Only the canonical form: what the origin itself writes, less its final "/".
    if (!origin || origin->url().text() != std::string(text) + "/") return std::nullopt;
    return origin;
}

}  // namespace velmora
