/*
 * Makes the secrets of one sign-in and the address that starts it. The constructor draws verifier
 * and state; `signInURL` sends the state and the verifier's hash, while the verifier itself stays
 * out of the address. The same attempt must be kept until the callback arrives, since its state is
 * compared there.
 */
#include "VelmoraDomain/session/PhoneSignInAttempt.h"

#include <cstdlib>

#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/session/PhoneClient.h"
#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {
namespace {

constexpr std::size_t secretBytes = 32;
constexpr std::size_t longestDeviceName = 64;  // UTF-16 code units

}  // namespace

PhoneSignInAttempt::PhoneSignInAttempt(const RandomBytes& randomBytes) {
    // Order matters: the first draw is the verifier, the second the state.
    codeVerifier_ = base64UrlEncode(randomBytes(secretBytes));
    state_ = base64UrlEncode(randomBytes(secretBytes));
}

std::string PhoneSignInAttempt::systemRandom(std::size_t count) {
    const Bytes bytes = secureRandomBytes(count);
    return std::string(bytes.begin(), bytes.end());
}

std::string PhoneSignInAttempt::codeChallenge() const { return s256Challenge(codeVerifier_); }

Url PhoneSignInAttempt::signInURL(const WebOrigin& control, const std::optional<std::string>& deviceName) const {
    // Each value is encoded before joining, so that an "&" in a device name cannot begin another
    // query field.
    std::string query = "code_challenge=" + percentEncode(codeChallenge()) + "&state=" + percentEncode(state_);
    // An unusable name only drops this field; the sign-in goes ahead without it.
    if (auto name = cleanedDeviceName(deviceName)) query += "&device_name=" + percentEncode(*name);
    auto withPath = control.url().withPath(std::string(PhoneClient::signInPath));
    auto url = withPath ? withPath->withQuery(std::move(query)) : std::nullopt;
    // A root address with a plain path and an encoded query always forms an address.
    if (!url) std::abort();
    return *url;
}

std::optional<std::string> PhoneSignInAttempt::cleanedDeviceName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto scalars = decodeUtf8(*name);
    if (!scalars) return std::nullopt;
    // The view borrows from `scalars`, which must outlive it; trimming moves the view's ends and
    // copies nothing.
    std::u32string_view text = *scalars;
    while (!text.empty() && isWhitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhitespace(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::size_t utf16Units = 0;
    for (char32_t scalar : text) {
        // A scalar above U+FFFF takes two UTF-16 units: 32 of them make 64 and fit, 33 make 66 and
        // are refused.
        utf16Units += scalar > 0xFFFF ? 2 : 1;
        if (isControl(scalar) || isBidiControl(scalar) || isDefaultIgnorable(scalar)) return std::nullopt;
    }
    // An overlong name is left out, never cut.
    if (utf16Units > longestDeviceName) return std::nullopt;
    return encodeUtf8(text);
}

}  // namespace velmora
