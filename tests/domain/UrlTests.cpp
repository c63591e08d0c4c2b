/*
 * Pins down how Url splits, reads, resolves, edits and rebuilds addresses, and how the
 * percent-coding helpers treat bytes. Most tests walk a table of inputs and expected results, with
 * SCOPED_TRACE naming the row that failed. Two views of an address are kept apart: parts() and
 * text() give it as written, while scheme(), host() and queryItems() give lower-cased or decoded
 * values. Url::parseReference also takes relative references, Url::parse insists on a scheme, and
 * Url::fromParts turns components back into an address.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VelmoraDomain/base/Url.h"

namespace velmora {
namespace {

using Text = std::optional<std::string>;
const Text none = std::nullopt;

struct SplitCase {
    std::string input;
    std::optional<UrlParts> expected;  // nullopt: refused
};

// Arguments follow the order in which the components appear in an address. A row passes {} for the
// port when there is none.
UrlParts parts(Text scheme, Text user, Text password, Text host, std::optional<int> port, std::string path, Text query,
               Text fragment) {
    return UrlParts{std::move(scheme), std::move(user), std::move(password), std::move(host),
                    port,              std::move(path), std::move(query),    std::move(fragment)};
}

TEST(Url, ReferenceSplitsIntoRawComponents) {
    // The first "?" and the first "#" separate; later ones are data, so "/p?q?r#f#g" has the query
    // "q?r" and the fragment "f#g". User and password part at the first ":", which makes
    // "u%40:p:w" into "u%40" and "p:w". A port is read as a number, so "08" is 8, an empty one
    // counts as none, and 65536 is refused. Escapes stay undecoded but must be well formed. A
    // backslash may stand in a path or query but not before the host ends.
    const std::vector<SplitCase> cases = {
        {"https://a/", parts("https", none, none, "a", {}, "/", none, none)},
        {"https://a", parts("https", none, none, "a", {}, "", none, none)},
        {"https://a/?", parts("https", none, none, "a", {}, "/", "", none)},
        {"https://a/#", parts("https", none, none, "a", {}, "/", none, "")},
        {"https://a?#", parts("https", none, none, "a", {}, "", "", "")},
        {"https://a/p?q?r#f#g", parts("https", none, none, "a", {}, "/p", "q?r", "f#g")},
        {"https:///example.com", parts("https", none, none, "", {}, "/example.com", none, none)},
        {"https:/example.com/x", parts("https", none, none, none, {}, "/example.com/x", none, none)},
        {"about:blank", parts("about", none, none, none, {}, "blank", none, none)},
        {"blob:https://a.example/x", parts("blob", none, none, none, {}, "https://a.example/x", none, none)},
        {"data:,x", parts("data", none, none, none, {}, ",x", none, none)},
        {"https://@host/", parts("https", "", none, "host", {}, "/", none, none)},
        {"https://:@host/", parts("https", "", "", "host", {}, "/", none, none)},
        {"https://u%40:p:w@host/", parts("https", "u%40", "p:w", "host", {}, "/", none, none)},
        {"HTTPS://EXAMPLE.com/", parts("HTTPS", none, none, "EXAMPLE.com", {}, "/", none, none)},
        {"https://h/a/../b/./c/", parts("https", none, none, "h", {}, "/a/../b/./c/", none, none)},
        {"https://h/%2e%2E/%41?%7e#%41", parts("https", none, none, "h", {}, "/%2e%2E/%41", "%7e", "%41")},
        {"https://[::1]:8443/x", parts("https", none, none, "::1", 8443, "/x", none, none)},
        {"https://[fe80::1%25eth0]/", parts("https", none, none, "fe80::1%25eth0", {}, "/", none, none)},
        {"https://h:/", parts("https", none, none, "h", {}, "/", none, none)},
        {"https://h:0/", parts("https", none, none, "h", 0, "/", none, none)},
        {"https://h:08/", parts("https", none, none, "h", 8, "/", none, none)},
        {"https://h:65535", parts("https", none, none, "h", 65535, "", none, none)},
        {"/a?b", parts(none, none, none, none, {}, "/a", "b", none)},
        {"//host/x", parts(none, none, none, "host", {}, "/x", none, none)},
        {"_system/device/token", parts(none, none, none, none, {}, "_system/device/token", none, none)},
        {"./a:b", parts(none, none, none, none, {}, "./a:b", none, none)},
        {"", parts(none, none, none, none, {}, "", none, none)},
        {"#", parts(none, none, none, none, {}, "", none, "")},
        {"https://h:65536/", std::nullopt},
        {"https://h:-1/", std::nullopt},
        {"https://h:+1/", std::nullopt},
        {"https://h:8a/", std::nullopt},
        {"https://h:1:2/", std::nullopt},
        {"https://[::1/", std::nullopt},
        {"https://[::1]x/", std::nullopt},
        {"https://[v1.x]/", std::nullopt},
        {"https://h/a%zz", std::nullopt},
        {"https://h/a%2", std::nullopt},
        {"https://h/a b", std::nullopt},
        {" https://h/", std::nullopt},
        {"https://h/\xC3\xA9", std::nullopt},
        {std::string("https://h/\0", 11), std::nullopt},
        {"https://h/\t", std::nullopt},
        {"https://a.example\\@b.example/", std::nullopt},
        {"https://h/a\\b?c\\d", parts("https", none, none, "h", {}, "/a\\b", "c\\d", none)},
        {"1abc:x", std::nullopt},  // a ":" in the first segment of a relative path
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.input);
        // parseReference is used because the table also holds relative references, which
        // Url::parse would refuse.
        const std::optional<Url> url = Url::parseReference(c.input);
        // Once this holds, a parsed url implies an expected value, so the dereferences below are
        // sound. A failed ASSERT leaves the whole test, so later rows do not run.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (!url) continue;
        EXPECT_EQ(url->parts(), *c.expected);
        // The text comes back unchanged, including upper case, dot segments and an empty port.
        EXPECT_EQ(url->text(), c.input);
        // An absolute address needs a scheme.
        EXPECT_EQ(Url::parse(c.input).has_value(), c.expected->scheme.has_value());
    }
}

struct HostCase {
    std::string input;
    // none means that the address parses but offers no usable host.
    Text host;
};

TEST(Url, HostIsLowerCasedDecodedAndValidated) {
    // Decoding comes before lower-casing, so "ex%41mple" becomes "exAmple" and then "example".
    // Lower-casing reaches beyond ASCII: the bytes C3 89 (capital E acute) become C3 A9. Checks
    // apply to the decoded text, so an escaped "/", ":" or "@" is refused, as are spaces, control
    // characters and bytes that are not UTF-8. An IPv6 zone loses its escape: "%25eth0" becomes
    // "%eth0".
    const std::vector<HostCase> cases = {
        {"https://EXAMPLE.Com/", "example.com"},
        {"https://ex%41mple.com/", "example.com"},
        {"https://%C3%89t%C3%A9.example/", "\xC3\xA9t\xC3\xA9.example"},
        {"https://u:p@Host:8443/", "host"},
        {"https://[FE80::1]/", "fe80::1"},
        {"https://[fe80::1%25eth0]/", "fe80::1%eth0"},
        {"https:///example.com", none},
        {"https:/example.com/x", none},
        {"about:blank", none},
        {"https://ex%20ample/", none},
        {"https://h%00/", none},
        {"https://h%0A/", none},
        {"https://h%C2%85/", none},  // NEL, a C1 control
        {"https://h%FF/", none},     // not UTF-8
        {"https://a%2Fb/", none},
        {"https://a%3A1/", none},
        {"https://a%40b/", none},
        {"https://user@pass@h/", none},
        {"https://ex%22ample/", none},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<Url> url = Url::parse(c.input);
        // Every row parses, even those whose host is unusable, so a successful parse does not
        // promise a host and callers must check host() themselves.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->host(), c.host);
    }
}

TEST(Url, SchemeIsLowerCasedAndPortFallsBackToSchemeDefault) {
    struct Case {
        std::string input;
        Text scheme;
        // Empty when the address names no port and its scheme has no known default.
        std::optional<int> effectivePort;
    };
    const std::vector<Case> cases = {
        {"HTTPS://h/", "https", 443}, {"Http://h/", "http", 80},      {"http://h:443/", "http", 443},
        {"https://h:80/", "https", 80}, {"https://h:/", "https", 443}, {"ftp://h/", "ftp", std::nullopt},
        {"about:blank", "about", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<Url> url = Url::parse(c.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->effectivePort(), c.effectivePort);
    }
    // Without a scheme there is no default to fall back on, so the port is empty even though a
    // host is present.
    EXPECT_EQ(Url::parseReference("//h/")->scheme(), std::nullopt);
    EXPECT_EQ(Url::parseReference("//h/")->effectivePort(), std::nullopt);
}

TEST(Url, QuerySplitsOnAmpersandThenFirstEquals) {
    // Splitting happens before decoding. "%41%3D=%26" is cut at its bare "=" and then decoded,
    // giving the name "A=" and the value "&"; decoding first would cut it in the wrong places.
    const std::optional<Url> url = Url::parse("https://h/?a=1&b&c=&d=e=f+g&%41%3D=%26&&");
    ASSERT_TRUE(url.has_value());
    // "b" has no value while "c=" has an empty one. Only the first "=" separates, so "d" keeps
    // "e=f+g", and "+" is not turned into a space. The closing "&&" adds two items with empty
    // names, which makes seven in all.
    const std::vector<UrlQueryItem> decoded = {
        {"a", "1"}, {"b", none}, {"c", ""}, {"d", "e=f+g"}, {"A=", "&"}, {"", none}, {"", none},
    };
    EXPECT_EQ(url->queryItems(), decoded);

    // An empty query gives no items, not one item with an empty name, so here it looks the same as
    // a missing query.
    EXPECT_TRUE(Url::parse("https://h/?")->queryItems().empty());
    EXPECT_TRUE(Url::parse("https://h/")->queryItems().empty());
}

TEST(Url, ResolvesReferences) {
    struct Case {
        std::string base;
        std::string reference;
        // none means that the reference is refused.
        Text expected;
    };
    const std::string rfc = "http://a/b/c/d;p?q";  // the examples of RFC 3986 section 5.4
    // A relative path replaces what follows the last "/" of the base path, then dot segments are
    // removed. With the base path "/b/c/d;p", "g;x=1/../y" first gives "/b/c/g;x=1/../y" and then
    // "/b/c/y". A surplus ".." stops at the root, so "../../../g" gives "/g". A base with a host
    // but no path gains a "/" first. An empty reference keeps the base query, while "?y" replaces
    // it. A reference with its own scheme stands alone, so "http:g" stays as it is.
    const std::vector<Case> cases = {
        {"https://h/", "_system/device/token", "https://h/_system/device/token"},
        {"https://h:8443", "_system/device/token", "https://h:8443/_system/device/token"},
        {"https://h/a/b", "__velmora_home/agent", "https://h/a/__velmora_home/agent"},
        {"https://u:p@h/a/", "x?y#z", "https://u:p@h/a/x?y#z"},
        {"https://h/a/", "%2e%2e/x", "https://h/a/%2e%2e/x"},  // escaped dots are not dot segments
        {rfc, "g:h", "g:h"},
        {rfc, "g", "http://a/b/c/g"},
        {rfc, "./g", "http://a/b/c/g"},
        {rfc, "g/", "http://a/b/c/g/"},
        {rfc, "/g", "http://a/g"},
        {rfc, "//g", "http://g"},
        {rfc, "?y", "http://a/b/c/d;p?y"},
        {rfc, "g?y", "http://a/b/c/g?y"},
        {rfc, "#s", "http://a/b/c/d;p?q#s"},
        {rfc, "", "http://a/b/c/d;p?q"},
        {rfc, ".", "http://a/b/c/"},
        {rfc, "..", "http://a/b/"},
        {rfc, "../..", "http://a/"},
        {rfc, "../../../g", "http://a/g"},
        {rfc, "/./g", "http://a/g"},
        {rfc, "g.", "http://a/b/c/g."},
        {rfc, "..g", "http://a/b/c/..g"},
        {rfc, "g;x=1/../y", "http://a/b/c/y"},
        {rfc, "g#s/../x", "http://a/b/c/g#s/../x"},
        {rfc, "http:g", "http:g"},
        {rfc, "a b", none},
    };
    for (const Case& c : cases) {
        // Both halves go into the trace, because many rows share one base.
        SCOPED_TRACE(c.base + " + " + c.reference);
        const std::optional<Url> base = Url::parse(c.base);
        ASSERT_TRUE(base.has_value());
        // resolve takes the reference as text and parses it itself, so a malformed one such as "a
        // b" gives an empty result.
        const std::optional<Url> resolved = base->resolve(c.reference);
        ASSERT_EQ(resolved.has_value(), c.expected.has_value());
        // The presence of both sides was matched just above, so a resolved address means that an
        // expected text exists to dereference.
        if (resolved) {
            EXPECT_EQ(resolved->text(), *c.expected);
        }
    }
}

TEST(Url, ComponentsRoundTripThroughAssembly) {
    const std::vector<std::string> texts = {
        "https://h/",
        "https://a?#",
        "https://@h/",
        "https://:@h",
        "https://u%3A:p:w@h:8443/a/../b?x=1&y#f",
        "https://[::1]:8443/x",
        "https:///example.com",
        "https:/example.com/x",
        "about:blank",
        "blob:https://a.example/x",
        "data:,x",
        "//host/x",
        "/a?b",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::optional<Url> parsed = Url::parseReference(text);
        ASSERT_TRUE(parsed.has_value());
        const std::optional<Url> assembled = Url::fromParts(parsed->parts());
        ASSERT_TRUE(assembled.has_value());
        EXPECT_EQ(assembled->text(), text);
        EXPECT_EQ(*assembled, *parsed);
    }

    // The host is stored without brackets. Assembly adds them because of the colons, since
    // "::1:8443" could not be split into host and port again.
    UrlParts ipv6 = parts("https", none, none, "::1", 8443, "/", none, none);
    ASSERT_TRUE(Url::fromParts(ipv6).has_value());
    EXPECT_EQ(Url::fromParts(ipv6)->text(), "https://[::1]:8443/");
    EXPECT_EQ(Url::fromParts(ipv6)->host(), "::1");

    // An empty port is dropped when the address is written out again.
    EXPECT_EQ(Url::fromParts(Url::parse("https://h:/")->parts())->text(), "https://h/");
}

TEST(Url, AssemblyRefusesComponentsThatDoNotFormAnAddress) {
    // Most of these components would read back differently once joined. The host "h" with the path
    // "x" would become the host "hx", the path "//x" without a host would turn "x" into one, and a
    // leading "a:b" would make "a" a scheme. A "?" in a path or "#" in a query would start the
    // next component. Others are simply invalid, such as the port 70000 or the escape "%zz".
    const std::vector<std::pair<std::string, UrlParts>> cases = {
        {"host with a relative path", parts("https", none, none, "h", {}, "x", none, none)},
        {"no authority, path starting //", parts("https", none, none, none, {}, "//x", none, none)},
        {"no scheme or authority, colon in first segment", parts(none, none, none, none, {}, "a:b", none, none)},
        {"user without host", parts("https", "u", none, none, {}, "/", none, none)},
        {"port without host", parts("https", none, none, none, 80, "/", none, none)},
        {"port out of range", parts("https", none, none, "h", 70000, "/", none, none)},
        {"negative port", parts("https", none, none, "h", -1, "/", none, none)},
        {"empty scheme", parts("", none, none, "h", {}, "/", none, none)},
        {"bad scheme", parts("1x", none, none, "h", {}, "/", none, none)},
        {"query mark in path", parts("https", none, none, "h", {}, "/a?b", none, none)},
        {"hash in query", parts("https", none, none, "h", {}, "/", "a#b", none)},
        {"slash in host", parts("https", none, none, "a/b", {}, "/", none, none)},
        {"colon in a host that is not IPv6", parts("https", none, none, "h:80", {}, "/", none, none)},
        {"at sign in user", parts("https", "a@b", none, "h", {}, "/", none, none)},
        {"space in path", parts("https", none, none, "h", {}, "/a b", none, none)},
        {"malformed escape", parts("https", none, none, "h", {}, "/%zz", none, none)},
    };
    // The name goes into the trace because refused components have no address text to show.
    for (const auto& [name, components] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Url::fromParts(components).has_value());
    }
}

TEST(Url, ReplacingOneComponent) {
    // Each call below starts from this same const address: the with... methods return a new one
    // and leave it unchanged.
    const Url url = *Url::parse("https://h/a?q#f");
    // nullopt removes the component together with its "#", while "" on the next line keeps the
    // bare mark.
    EXPECT_EQ(url.withFragment(std::nullopt)->text(), "https://h/a?q");
    EXPECT_EQ(url.withFragment("")->text(), "https://h/a?q#");
    EXPECT_EQ(url.withQuery("")->text(), "https://h/a?#f");
    EXPECT_EQ(url.withPath("/_system")->text(), "https://h/_system?q#f");
    // An empty path is allowed after a host, and the query then follows the host directly.
    EXPECT_EQ(url.withPath("")->text(), "https://h?q#f");
    EXPECT_FALSE(url.withPath("x").has_value());
    EXPECT_FALSE(url.withQuery("a#b").has_value());
}

TEST(Url, EqualityIsOnText) {
    // Addresses that lead to the same place can still be unequal, because neither case nor an
    // empty path is normalised. Code that needs to match hosts should compare scheme(), host() and
    // effectivePort() instead.
    EXPECT_EQ(*Url::parse("https://h/x"), *Url::parse("https://h/x"));
    EXPECT_NE(*Url::parse("https://h/x"), *Url::parse("HTTPS://h/x"));
    EXPECT_NE(*Url::parse("https://h/"), *Url::parse("https://h"));
    EXPECT_NE(*Url::parse("https://h/"), *Url::parse("https://h/?"));
}

TEST(Url, PercentEncodingAndDecoding) {
    // Letters, digits and "-._~" stay; other bytes become "%" and two upper-case hex digits, one
    // byte at a time, so the two-byte e acute gives "%C3%A9". "%" itself is escaped too, so
    // encoding a text twice changes it again.
    EXPECT_EQ(percentEncode("a b&=/\xC3\xA9-._~+%"), "a%20b%26%3D%2F%C3%A9-._~%2B%25");
    // The second argument lists further characters to leave alone, which lets a whole path keep
    // its separators.
    EXPECT_EQ(percentEncode("a/b:c", "/:"), "a/b:c");
    // The explicit length of 2 keeps the NUL, which would otherwise end the string before its
    // first byte.
    EXPECT_EQ(percentEncode(std::string("\0\x7F", 2)), "%00%7F");

    struct Case {
        std::string input;
        // none marks malformed input, while an empty input decodes to an empty text.
        Text decoded;
    };
    // Hex digits may be in either case and "+" stays a plus. A decoded NUL is accepted here,
    // although host() refuses one. A single broken escape refuses the whole text, so "a%g1" does
    // not give back its "a".
    const std::vector<Case> cases = {
        {"%41%2b%2B+", "A+++"}, {"%c3%A9", "\xC3\xA9"}, {"%00", std::string("\0", 1)}, {"", ""},
        {"%", none},           {"%4", none},           {"%zz", none},                {"a%g1", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(percentDecode(c.input), c.decoded);
    }
}

}  // namespace
}  // namespace velmora
