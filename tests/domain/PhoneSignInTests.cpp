/*
 * Tests both halves of a phone sign-in: building the address that opens it from a random verifier
 * and state, and judging the callback against the attempt that began it. Most tests feed fixed
 * bytes instead of random ones, so that verifier, state and challenge are known strings. A
 * callback ends either in a grant, holding the code and the computer's origin, or in a
 * SignInFailure.
 */
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/session/PhoneClient.h"
#include "VelmoraDomain/session/PhoneSignInAttempt.h"
#include "VelmoraDomain/session/PhoneSignInCallback.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;

// For text known to parse, since the result is dereferenced unchecked. A path or query in the text
// is accepted and does not become part of the origin.
WebOrigin origin(const std::string& text) { return *WebOrigin::parse(text); }

// The byte sequence of the PKCE example (RFC 7636, appendix B), then 32 x 0x01.
PhoneSignInAttempt knownAttempt() {
    // The counter is captured by value in a mutable lambda, so it outlives this function and
    // starts at 0 for each attempt. Two calls therefore give equal attempts.
    int call = 0;
    return PhoneSignInAttempt([call](std::size_t count) mutable {
        static const unsigned char example[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                                125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                                191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
        // The first draw returns the example bytes whatever count is, the second count bytes of
        // 0x01. This relies on the verifier being drawn before the state, which
        // DrawsVerifierThenStateAndDerivesTheS256Challenge checks.
        std::string bytes = call++ == 0 ? std::string(reinterpret_cast<const char*>(example), sizeof example)
                                        : std::string(count, '\x01');
        return bytes;
    });
}

TEST(PhoneClient, NamesTheCallbackOnTheControlOrigin) {
    EXPECT_EQ(PhoneClient::callbackURL(origin("https://control.example.test")).text(),
              "https://control.example.test/ios/callback");
    // The port is part of the origin and stays; the path and query are replaced.
    EXPECT_EQ(PhoneClient::callbackURL(origin("https://control.example.test:8443/some/path?q")).text(),
              "https://control.example.test:8443/ios/callback");
    EXPECT_EQ(PhoneClient::clientID, "velmora-ios");
}

TEST(PhoneSignInAttempt, DrawsVerifierThenStateAndDerivesTheS256Challenge) {
    std::vector<std::size_t> asked;
    int call = 0;
    PhoneSignInAttempt attempt([&](std::size_t count) {
        asked.push_back(count);
        return std::string(count, static_cast<char>(call++ == 0 ? 0x00 : 0xFF));
    });
    // Two draws of 32 bytes each. 32 bytes are 256 bits, which unpadded base64url writes as 43
    // characters: 42 of six bits, and one for the last four.
    EXPECT_THAT(asked, ElementsAre(32u, 32u));
    EXPECT_EQ(attempt.codeVerifier(), std::string(43, 'A'));
    // All bits set gives 42 times the value 63, written "_". The last four bits are filled up with
    // two zeros to 111100, which is 60, written "8".
    EXPECT_EQ(attempt.state(), std::string(42, '_') + "8");

    PhoneSignInAttempt example = knownAttempt();
    EXPECT_EQ(example.codeVerifier(), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The challenge is the base64url SHA-256 of the verifier's text, not of the 32 bytes behind
    // it.
    EXPECT_EQ(example.codeChallenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PhoneSignInAttempt, SystemRandomGivesDistinctUrlSafeSecrets) {
    // One set across all rounds: four attempts with two secrets each must give eight different
    // strings, so a state equal to its own verifier fails too.
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        PhoneSignInAttempt attempt(PhoneSignInAttempt::systemRandom);
        for (const std::string& secret : {attempt.codeVerifier(), attempt.state()}) {
            EXPECT_EQ(secret.size(), 43u);
            EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                      std::string::npos);
            EXPECT_TRUE(seen.insert(secret).second);
        }
        // A SHA-256 digest is also 32 bytes long, hence 43 characters again.
        EXPECT_EQ(attempt.codeChallenge().size(), 43u);
    }
    EXPECT_EQ(PhoneSignInAttempt::systemRandom(7).size(), 7u);
}

TEST(PhoneSignInAttempt, SignInAddressCarriesOnlyChallengeStateAndName) {
    const PhoneSignInAttempt attempt = knownAttempt();
    // The state is 32 bytes of 0x01: each three bytes encode as "AQEB", ten times over, and the
    // two left give "AQE". The verifier must not appear in the address, only the challenge made
    // from it.
    const std::string prefix =
        "https://control.example.test:9443/ios/sign-in?code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
        "&state=AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE";
    const WebOrigin control = origin("https://control.example.test:9443/elsewhere");
    EXPECT_EQ(attempt.signInURL(control, std::nullopt).text(), prefix);
    // A name of white space only counts as no name: the device_name item is left out, not sent
    // empty.
    EXPECT_EQ(attempt.signInURL(control, "  \t\n ").text(), prefix);
    EXPECT_EQ(attempt.signInURL(control, "Anna's Mac").text(), prefix + "&device_name=Anna%27s%20Mac");

    // The name is trimmed, then encoded. A raw "&" would split off a fourth item and a raw "#"
    // would start a fragment, so reading the items back proves that the name survives whole.
    Url tricky = attempt.signInURL(control, " a&b=c+d #e ");
    ASSERT_EQ(tricky.queryItems().size(), 3u);
    EXPECT_EQ(tricky.queryItems()[2], (UrlQueryItem{"device_name", "a&b=c+d #e"}));
}

TEST(PhoneSignInAttempt, CleansTheDeviceNameOrLeavesItOut) {
    // The limit is 64 UTF-16 units, not bytes or letters. 62 letters plus the astral one make 64
    // and pass; 63 plus the astral one make 65, and the whole name is dropped.
    const std::string sixtyFour(64, 'm');
    const std::string astral = "\xF0\x9D\x90\x80";  // one letter, two UTF-16 units
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> cleaned;
    };
    // Trimming comes before the check for control characters: the newline that ends "Studio Mac"
    // is removed and the name kept, while a tab between two words rejects the name.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \n\t\xE2\x80\x83", std::nullopt},  // white space only, an em space included
        {"  Studio Mac\n", "Studio Mac"},
        {sixtyFour, sixtyFour},
        {sixtyFour + "m", std::nullopt},
        {std::string(62, 'm') + astral, std::string(62, 'm') + astral},
        {std::string(63, 'm') + astral, std::nullopt},  // 65 units: left out, never cut
        {"Mac\xE2\x80\x8D" "Book", std::nullopt},                           // zero-width joiner
        {"Mac\xE2\x80\x8F", std::nullopt},                                  // right-to-left mark
        {"\xE2\x9D\xA4\xEF\xB8\x8F Mac", std::nullopt},                     // heart + variation selector
        {"Mac\tBook", std::nullopt},                                        // a control inside
        {"Mac\x7F", std::nullopt},
        {"Mac\xFF", std::nullopt},                                          // not UTF-8
        {"J\xC3\xBCrgen's Mac", "J\xC3\xBCrgen's Mac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneSignInAttempt::cleanedDeviceName(c.name), c.cleaned) << c.name.value_or("<none>");
    }
}

// --- The callback.

const WebOrigin control = origin("https://control.example.test");
const std::string computer = "https://computer.example.test:8443";

// Holds one attempt and its state for the callback tests. The attempt must be declared first,
// because the state is read from it.
struct CallbackFixture : ::testing::Test {
    PhoneSignInAttempt attempt = knownAttempt();
    std::string state = attempt.state();

    std::expected<PhoneSignInGrant, SignInFailure> check(const std::string& address) const {
        // An address that does not parse counts as a test failure, so that a refusal can be put
        // down to the callback check and not to a mistyped address.
        auto url = Url::parse(address);
        EXPECT_TRUE(url) << address;
        return PhoneSignInCallback::grant(*url, attempt, control);
    }
    std::string callback(const std::string& query) const {
        return "https://control.example.test/ios/callback?" + query;
    }
};

TEST_F(CallbackFixture, AGoodCallbackGrantsTheCodeForTheNamedComputer) {
    // The values are percent-decoded: "%2B" comes out as a plus sign, and the issuer is accepted
    // both encoded, as here, and raw, as below.
    auto grant = check(callback("state=" + state + "&code=abc%2Bd&iss=" + percentEncode(computer)));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->code, "abc+d");
    EXPECT_EQ(grant->computer, origin(computer));
    // Order and an empty extra item do not matter.
    EXPECT_TRUE(check(callback("iss=" + computer + "&extra=&code=c&state=" + state)));
    // Port 443 is the default for https, so naming it gives the same origin as leaving it out.
    EXPECT_EQ(check("https://control.example.test:443/ios/callback?state=" + state + "&code=c&iss=" + computer)->code,
              "c");
}

TEST_F(CallbackFixture, RefusesCallbacksThatAreNotExactlyOurs) {
    const std::string good = "state=" + state + "&code=c&iss=" + computer;
    // Each entry departs from the good callback in one respect. An extra item with an empty value,
    // "extra=", passes in the test above, but "flag" without an equals sign does not, and even an
    // empty fragment is refused.
    const std::string refused[] = {
        "http://control.example.test/ios/callback?" + good,
        "https://control.example.test:8443/ios/callback?" + good,
        "https://other.example.test/ios/callback?" + good,
        "https://control.example.test/ios/callback/?" + good,
        "https://control.example.test/ios/Callback?" + good,
        "https://control.example.test/ios/callback",
        "https://user@control.example.test/ios/callback?" + good,
        "https://control.example.test/ios/callback?" + good + "#",
        "https://control.example.test/ios/callback?" + good + "#x",
        callback(good + "&state=" + state),  // state twice, both right
        callback(good + "&flag"),            // an item without a value
        callback("code=c&iss=" + computer),  // no state
        callback("state=" + state + "x&code=c&iss=" + computer),
        callback("state=&code=c&iss=" + computer),
        callback("state=" + state + "&code=&iss=" + computer),
        callback("state=" + state + "&iss=" + computer),
        callback("state=" + state + "&code=c"),
        callback("state=" + state + "&code=c&iss=https://control.example.test"),  // the control origin itself
    };
    for (const auto& address : refused) {
        auto grant = check(address);
        ASSERT_FALSE(grant) << address;
        EXPECT_EQ(grant.error(), SignInFailure::failed) << address;
    }
}

TEST_F(CallbackFixture, ErrorsAreReadOnlyAfterTheStateAndWithTheirIssuer) {
    // The issuer decides what an error means. access_denied is a denial only when the computer
    // says it, and computer_pending is believed only from the control origin; the other way round,
    // both are plain failures. A missing issuer, or one with a trailing slash, also gives a plain
    // failure.
    const std::string controlIss = "&iss=https://control.example.test";
    const std::string computerIss = "&iss=" + computer;
    struct Case {
        std::string query;
        SignInFailure failure;
    };
    const std::vector<Case> cases = {
        {"error=no_computer" + controlIss, SignInFailure::noComputer},
        {"error=computer_pending" + controlIss, SignInFailure::computerPending},
        {"error=computer_failed" + controlIss, SignInFailure::computerFailed},
        {"error=phone_sign_in_unavailable" + controlIss, SignInFailure::unsupportedComputer},
        {"error=computer_unreachable" + controlIss, SignInFailure::computerUnreachable},
        {"error=access_denied" + controlIss, SignInFailure::failed},
        {"error=server_error" + controlIss, SignInFailure::failed},
        {"error=access_denied" + computerIss, SignInFailure::denied},
        {"error=computer_pending" + computerIss, SignInFailure::failed},
        {"error=access_denied", SignInFailure::failed},
        {"error=no_computer", SignInFailure::failed},
        {"error=no_computer&iss=https://control.example.test/", SignInFailure::failed},
        {"error=access_denied&code=c" + computerIss, SignInFailure::denied},  // the code is not looked at
    };
    for (const auto& c : cases) {
        auto grant = check(callback("state=" + state + "&" + c.query));
        ASSERT_FALSE(grant) << c.query;
        EXPECT_EQ(grant.error(), c.failure) << c.query;
        // With a wrong state every error is just a failure.
        auto forged = check(callback("state=forged&" + c.query));
        ASSERT_FALSE(forged);
        EXPECT_EQ(forged.error(), SignInFailure::failed) << c.query;
    }
}

TEST(PhoneSignInCallbackIssuer, AcceptsOnlyTheCanonicalHttpsOrigin) {
    EXPECT_EQ(PhoneSignInCallback::issuerOrigin("https://computer.example.test"), origin("https://computer.example.test"));
    EXPECT_EQ(PhoneSignInCallback::issuerOrigin("https://computer.example.test:8443"),
              origin("https://computer.example.test:8443"));
    EXPECT_EQ(PhoneSignInCallback::issuerOrigin("https://127.0.0.1:9"), origin("https://127.0.0.1:9"));
    // The issuer must be spelled exactly as the origin is written. Capitals, a trailing slash or
    // an explicit ":443" would name the same origin to a URL parser, yet are refused here, unlike
    // the ":443" in the callback's own address.
    for (const char* refused : {"https://Computer.example.test", "https://computer.example.test/",
                                "https://computer.example.test:443", "http://computer.example.test",
                                "HTTPS://computer.example.test", "https://computer.example.test/x",
                                "https://computer.example.test?", "https://computer.example.test#",
                                "https://u@computer.example.test", "https://", "computer.example.test", "",
                                "https://computer%2Eexample.test"}) {
        EXPECT_EQ(PhoneSignInCallback::issuerOrigin(refused), std::nullopt) << refused;
    }
}

}  // namespace
}  // namespace velmora
