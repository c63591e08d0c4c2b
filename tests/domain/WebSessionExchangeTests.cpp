/*
 * Checks which destinations a web session exchange accepts and how a ticket builds its redeem
 * address, challenge and printed form. One parameterized test runs the destination table, and a
 * refused text must come back as "/". The ticket tests build their values through one helper, so
 * two tickets can differ in their expiry alone.
 */
#include <gtest/gtest.h>

#include "VelmoraDomain/web/WebSessionExchange.h"
#include "VelmoraDomain/web/WebSessionTicket.h"

using namespace velmora;

namespace {

// An absent text must have kept false, because the test dereferences text whenever kept is true.
struct DestinationCase {
    std::optional<std::string> text;
    bool kept;

    // GoogleTest finds this by argument-dependent lookup and uses it to name the row in its
    // output.
    friend void PrintTo(const DestinationCase& c, std::ostream* out) { *out << (c.text ? *c.text : "<absent>"); }
};

class WebSessionExchangeDestination : public testing::TestWithParam<DestinationCase> {};

TEST_P(WebSessionExchangeDestination, LetsOnlyPlainInSitePathsThrough) {
    const auto& c = GetParam();
    auto result = WebSessionExchange::destination(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    EXPECT_EQ(result, c.kept ? *c.text : "/") << (c.text ? *c.text : "<absent>");
}

// Adds whole units only, so a multi-byte unit can stop short: a total of 4 with a two-byte unit
// gives 3 bytes.
std::string ofBytes(std::size_t total, const std::string& unit = "a") {
    std::string text = "/";
    while (text.size() + unit.size() <= total) text += unit;
    return text;
}

// The limit is 2048 bytes, not characters: 2047 bytes plus a two-byte character is 2048 characters
// but 2049 bytes, and is refused. Escapes such as %2F are refused in the path yet kept after "?",
// and the incomplete escapes "%" and "%2" pass.
INSTANTIATE_TEST_SUITE_P(
    Table, WebSessionExchangeDestination,
    testing::Values(DestinationCase{std::nullopt, false}, DestinationCase{"", false}, DestinationCase{"a/b", false},
                    DestinationCase{"//evil.test/x", false}, DestinationCase{"/", true},
                    DestinationCase{"/things/42?view=full&x=%2F", true}, DestinationCase{"/a%20b", true},
                    DestinationCase{"/caf\xC3\xA9", true}, DestinationCase{ofBytes(2048), true},
                    DestinationCase{ofBytes(2049), false}, DestinationCase{ofBytes(2047) + "\xC3\xA9", false},
                    DestinationCase{"/a#b", false}, DestinationCase{"/a?b#", false}, DestinationCase{"/a\\b", false},
                    DestinationCase{"/a\tb", false}, DestinationCase{"/a\nb", false}, DestinationCase{"/a\x7f", false},
                    DestinationCase{"/a\xC2\x85", false}, DestinationCase{"/a\xFF", false},
                    DestinationCase{"/_system/device/web-session", false},
                    DestinationCase{"/_system/device/web-session?d=/", false},
                    DestinationCase{"/_system/device/web-session/", true}, DestinationCase{"/%2e%2E/x", false},
                    DestinationCase{"/a%2Fb", false}, DestinationCase{"/a%2fb", false}, DestinationCase{"/a%25", false},
                    DestinationCase{"/a%3F", false}, DestinationCase{"/a%5c", false}, DestinationCase{"/a%23", false},
                    DestinationCase{"/a%00", false}, DestinationCase{"/a%1F", false}, DestinationCase{"/a%7f", false},
                    DestinationCase{"/a%", true}, DestinationCase{"/a%2", true}, DestinationCase{"/a?x=%2e%2f", true}));

TEST(WebSessionExchange, ExactBoundaryCountsUtf8Bytes) {
    // 2046 bytes plus one two-byte character is exactly 2048.
    std::string text = ofBytes(2046) + "\xC3\xA9";
    ASSERT_EQ(text.size(), 2048u);
    EXPECT_EQ(WebSessionExchange::destination(text), text);
}

WebSessionTicket ticket(double expires = 100) {
    return WebSessionTicket{*Url::parse("https://computer.example/_system/device/web-session"),
                            std::string(WebSessionExchange::contextCookieName), "verifier-secret", Date{expires}};
}

TEST(WebSessionTicket, RedeemAddressKeepsOnlyAGivenFragment) {
    const auto t = ticket();
    // An absent and an empty fragment both leave the address without a trailing "#".
    EXPECT_EQ(t.redeemURLKeeping(std::nullopt), t.redeemURL);
    EXPECT_EQ(t.redeemURLKeeping(""), t.redeemURL);
    EXPECT_EQ(t.redeemURLKeeping("section-2").text(), "https://computer.example/_system/device/web-session#section-2");
    // The escape must survive as given; encoding it again would turn %20 into %2520.
    EXPECT_EQ(t.redeemURLKeeping("a%20b").text(), "https://computer.example/_system/device/web-session#a%20b");
}

TEST(WebSessionTicket, ChallengeIsS256AndDescriptionHidesTheVerifier) {
    // S256 is the SHA-256 digest in unpadded base64url, so 32 bytes become 43 characters.
    EXPECT_EQ(WebSessionTicket::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // PrintToString is also what a failed assertion prints with, so the verifier stays out of test
    // logs.
    EXPECT_EQ(testing::PrintToString(ticket()), "<redacted web view exchange>");
    EXPECT_NE(ticket(100), ticket(101));
    EXPECT_EQ(ticket(100), ticket(100));
}

}  // namespace
