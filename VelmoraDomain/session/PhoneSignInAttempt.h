#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// One sign-in's secrets: the PKCE code verifier and the state, each the
// base64url text of 32 random bytes (43 characters). Never stored or printed.
class PhoneSignInAttempt {
public:
    // A source of random bytes: count -> that many bytes.
    using RandomBytes = std::function<std::string(std::size_t)>;

    // Draws 32 bytes twice: the verifier first, then the state.
    explicit PhoneSignInAttempt(const RandomBytes& randomBytes);

    // Bytes from the system's cryptographically secure source.
    static std::string systemRandom(std::size_t count);

    const std::string& codeVerifier() const { return codeVerifier_; }
    const std::string& state() const { return state_; }
    // base64url(SHA-256(verifier)), the S256 challenge.
    std::string codeChallenge() const;

    // The control origin's "/ios/sign-in" with "code_challenge", "state" and,
    // when the cleaned name is usable, "device_name".
    Url signInURL(const WebOrigin& control, const std::optional<std::string>& deviceName) const;

    // The device name as the sign-in page may show it: trimmed of white space;
    // none when empty, longer than 64 UTF-16 code units (never cut), not
    // valid UTF-8, or holding a control, bidi-control or default-ignorable
    // character anywhere.
    static std::optional<std::string> cleanedDeviceName(const std::optional<std::string>& name);

    bool operator==(const PhoneSignInAttempt&) const = default;

private:
    std::string codeVerifier_;
    std::string state_;
};

VELMORA_REDACTED(PhoneSignInAttempt)

}  // namespace velmora
