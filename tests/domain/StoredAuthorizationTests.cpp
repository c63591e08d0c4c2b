/*
 * Checks the JSON form of a stored authorization: its exact bytes, what decoding accepts and
 * refuses, and that printing it shows no token. A single sample value feeds those tests, and the
 * refusal cases mostly encode it, alter one key and decode the result. The last test checks the
 * encoder directly, for how dates become numbers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "VelmoraDomain/base/JSONEncoder.h"
#include "VelmoraDomain/session/StoredAuthorization.h"

using namespace velmora;

namespace {

// The default time ends in .25, which a double holds exactly, so the encoded text can be compared
// byte for byte.
StoredAuthorization sample(Date expires = Date{1767225600.25}) {
    return StoredAuthorization::make("https://computer.example:8443", "owner@example.test", "dev-1", "access-secret",
                                     "refresh-secret", expires);
}

// Keys come in byte order, so "origin" precedes "ownerEmail" ('r' sorts before 'w') and "v" is
// last, with no spaces between tokens.
TEST(StoredAuthorization, EncodesExactSortedCompactBytes) {
    EXPECT_EQ(sample().encoded(),
              R"({"accessExpiresAt":1767225600.25,"accessToken":"access-secret","deviceID":"dev-1",)"
              R"("origin":"https://computer.example:8443","ownerEmail":"owner@example.test",)"
              R"("refreshToken":"refresh-secret","v":1})");
    EXPECT_THAT(sample(Date{1767225600}).encoded(), testing::StartsWith(R"({"accessExpiresAt":1767225600,)"));
}

TEST(StoredAuthorization, RoundTripsThroughItsJSON) {
    // Covers zero, a whole number, a fraction finer than a double holds at this size, and a time
    // before the epoch; each must come back equal.
    for (double seconds : {0.0, 1767225600.0, 1767225600.123456789, -12.5}) {
        auto value = sample(Date{seconds});
        auto decoded = StoredAuthorization::decode(value.encoded());
        ASSERT_TRUE(decoded.has_value()) << seconds;
        EXPECT_EQ(*decoded, value);
        // The origin was given without a trailing slash and is compared with one parsed from text
        // that has it, so both spellings must give equal origins.
        EXPECT_EQ(decoded->computerOrigin(), *WebOrigin::parse("https://computer.example:8443/"));
    }
}

TEST(StoredAuthorization, DecodeRefusesEveryWrongShape) {
    const std::string good = sample().encoded();
    // Each call parses a fresh copy of the good text, so changes don't add up and a refusal can be
    // blamed on the one key.
    auto with = [&](const char* key, nlohmann::json value) {
        auto object = nlohmann::json::parse(good);
        object[key] = std::move(value);
        return object.dump();
    };
    auto without = [&](const char* key) {
        auto object = nlohmann::json::parse(good);
        object.erase(key);
        return object.dump();
    };
    // The version must be the integer 1: neighbours, a fraction, a boolean, a string and null are
    // refused alike.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"v 2", with("v", 2)},
        {"v 0", with("v", 0)},
        {"v 1.5", with("v", 1.5)},
        {"v true", with("v", true)},
        {"v \"1\"", with("v", "1")},
        {"v null", with("v", nullptr)},
        {"no v", without("v")},
        {"no refreshToken", without("refreshToken")},
        {"null accessToken", with("accessToken", nullptr)},
        {"numeric deviceID", with("deviceID", 7)},
        {"date as text", with("accessExpiresAt", "2026-01-01")},
        {"http origin", with("origin", "http://computer.example")},
        {"origin not an address", with("origin", "computer.example")},
        {"origin file", with("origin", "file:///x")},
        {"array", "[]"},
        {"not JSON", "{\"v\":1"},
        {"empty", ""},
    };
    for (const auto& [name, data] : refused) {
        EXPECT_FALSE(StoredAuthorization::decode(data).has_value()) << name;
    }
    // A key the decoder doesn't know is no reason to refuse.
    EXPECT_TRUE(StoredAuthorization::decode(with("extra", "ignored")).has_value());
}

TEST(StoredAuthorization, DescribesItselfWithoutSecrets) {
    std::ostringstream out;
    out << sample();
    EXPECT_EQ(out.str(), "<redacted phone authorization>");
    // GoogleTest prints values this way in failure messages, so a failed comparison doesn't put
    // the tokens in the test log.
    EXPECT_EQ(testing::PrintToString(sample()), "<redacted phone authorization>");
}

TEST(JSONEncoder, WritesWholeDatesAsIntegersAndKeepsFractions) {
    const auto encoder = makeJSONEncoder();
    EXPECT_EQ(encoder.encode({{"b", encoder.date(Date{2})}, {"a", encoder.date(Date{0.5})}}), R"({"a":0.5,"b":2})");
    // A whole number too large for a 64-bit integer has to stay floating point.
    EXPECT_EQ(encoder.encode({{"d", encoder.date(Date{1e300})}}), R"({"d":1e+300})");
}

}  // namespace
