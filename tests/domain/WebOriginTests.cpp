/*
 * Pins how WebOrigin::parse reduces an address to scheme, host and port, and which addresses have
 * no origin. The later tests build on that: equality and hashing of origins, the Computer value
 * that holds one, and the exact texts for computer status and shell tabs. Each test makes its own
 * values, so none depends on another.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "VelmoraDomain/session/Computer.h"
#include "VelmoraDomain/web/ShellTab.h"
#include "VelmoraDomain/base/WebOrigin.h"

using namespace velmora;

namespace {

struct OriginCase {
    const char* address;
    // Scheme, host and port in that order; empty means that parsing must fail. The port literals
    // carry an L so that the tuple holds a long.
    std::optional<std::tuple<const char*, const char*, long>> origin;
    // The root address expected back from url(). It is not read in rows without an origin, which
    // leave it "".
    const char* url;

    // Defined inside the struct, it is found only through its argument, which is how googletest
    // looks for printers.
    friend void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.address; }
};

class WebOriginParsing : public testing::TestWithParam<OriginCase> {};

// Checks the parts and then the address rebuilt from them, so a part that is read correctly but
// written back wrongly also fails.
TEST_P(WebOriginParsing, GivesSchemeHostPortAndRoot) {
    const auto& c = GetParam();
    auto origin = WebOrigin::parse(c.address);
    if (!c.origin) {
        EXPECT_FALSE(origin.has_value()) << c.address;
        // An expected failure ends here, before anything dereferences the empty result.
        return;
    }
    ASSERT_TRUE(origin.has_value()) << c.address;
    EXPECT_EQ(origin->scheme(), std::get<0>(*c.origin));
    EXPECT_EQ(origin->host(), std::get<1>(*c.origin));
    EXPECT_EQ(origin->port(), std::get<2>(*c.origin));
    EXPECT_EQ(origin->url().text(), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebOriginParsing,
    testing::Values(
        OriginCase{"https://computer.example", std::tuple{"https", "computer.example", 443L}, "https://computer.example/"},
        OriginCase{"HTTPS://Computer.EXAMPLE/Path", std::tuple{"https", "computer.example", 443L}, "https://computer.example/"},
        OriginCase{"https://computer.example:443/x", std::tuple{"https", "computer.example", 443L}, "https://computer.example/"},
        OriginCase{"https://computer.example:8443/", std::tuple{"https", "computer.example", 8443L}, "https://computer.example:8443/"},
        OriginCase{"http://computer.example/", std::tuple{"http", "computer.example", 80L}, "http://computer.example/"},
        OriginCase{"http://computer.example:443/", std::tuple{"http", "computer.example", 443L}, "http://computer.example:443/"},
        OriginCase{"https://user:pw@computer.example/a?b#c", std::tuple{"https", "computer.example", 443L}, "https://computer.example/"},
        OriginCase{"https://comp%75ter.example/", std::tuple{"https", "computer.example", 443L}, "https://computer.example/"},
        OriginCase{"https://127.0.0.1:9/", std::tuple{"https", "127.0.0.1", 9L}, "https://127.0.0.1:9/"},
        OriginCase{"https://[::1]:8443/", std::tuple{"https", "::1", 8443L}, "https://[::1]:8443/"},
        OriginCase{"file:///etc/passwd", std::nullopt, ""},
        OriginCase{"blob:https://computer.example/x", std::nullopt, ""},
        OriginCase{"data:,x", std::nullopt, ""},
        OriginCase{"about:blank", std::nullopt, ""},
        OriginCase{"ftp://computer.example/", std::nullopt, ""},
        OriginCase{"https:///computer.example", std::nullopt, ""},
        OriginCase{"https://", std::nullopt, ""},
        OriginCase{"computer.example", std::nullopt, ""},
        OriginCase{"not an address", std::nullopt, ""}));

TEST(WebOrigin, EqualityAndHashIgnoreEverythingButSchemeHostPort) {
    auto a = WebOrigin::parse("https://computer.example/a?x#y");
    auto b = WebOrigin::parse("https://me@COMPUTER.example:443/b");
    auto c = WebOrigin::parse("https://computer.example:444/");
    auto d = WebOrigin::parse("http://computer.example:443/");
    // Stops before the dereferences below if one address did not parse.
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(*a, *b);
    // Equal origins must hash alike, or an unordered_set could hold both.
    EXPECT_EQ(std::hash<WebOrigin>{}(*a), std::hash<WebOrigin>{}(*b));
    EXPECT_NE(*a, *c);
    // Both use port 443, so only the scheme tells them apart.
    EXPECT_NE(*a, *d);
    std::unordered_set<WebOrigin> set{*a, *b, *c, *d};
    // Four go in and three stay, because a and b are the same origin.
    EXPECT_EQ(set.size(), 3u);
}

// text() is the form without the root slash that url() has; a port other than the default stays.
TEST(WebOrigin, TextDropsTheTrailingSlashOnly) {
    EXPECT_EQ(WebOrigin::parse("https://computer.example/x")->text(), "https://computer.example");
    EXPECT_EQ(WebOrigin::parse("https://computer.example:8443")->text(), "https://computer.example:8443");
}

// Changes one field at a time from a common base, so that each inequality has a single cause.
TEST(Computer, EqualityCoversEveryFieldAndDerivedValues) {
    Computer base{*WebOrigin::parse("https://Computer.example:8443"), "owner@example.test", Computer::Status::checking};
    EXPECT_EQ(base.hostname(), "computer.example");
    EXPECT_EQ(base.homeURL().text(), "https://computer.example:8443/");
    EXPECT_FALSE(base.storageSummary.has_value());
    EXPECT_FALSE(base.softwareVersion.has_value());

    Computer other = base;
    EXPECT_EQ(base, other);
    // An empty summary is still a value and differs from having none.
    other.storageSummary = "";
    EXPECT_NE(base, other);
    Computer summarised = other;
    summarised.storageSummary = "1 GB";
    EXPECT_NE(other, summarised);
    // Back to the base first, so that the status is the only difference left.
    other = base;
    other.status = Computer::Status::running;
    EXPECT_NE(base, other);
}

// The texts are matched exactly: capitals, a leading space or an unknown word give no value rather
// than a default.
TEST(Computer, StatusAndShellTabTravelAsExactLowerCaseText) {
    EXPECT_EQ(computerStatusFromText("checking"), Computer::Status::checking);
    EXPECT_EQ(computerStatusFromText("running"), Computer::Status::running);
    EXPECT_EQ(computerStatusFromText("unreachable"), Computer::Status::unreachable);
    for (const char* wrong : {"Running", "RUNNING", " running", "", "paused"}) {
        EXPECT_FALSE(computerStatusFromText(wrong).has_value()) << wrong;
    }
    EXPECT_EQ(allShellTabs, (std::array{ShellTab::home, ShellTab::agent, ShellTab::settings}));
    // A round trip through both functions, so a tab whose text cannot be read back fails here.
    for (auto tab : allShellTabs) EXPECT_EQ(shellTabFromText(toText(tab)), tab);
    EXPECT_FALSE(shellTabFromText("Home").has_value());
}

}  // namespace
