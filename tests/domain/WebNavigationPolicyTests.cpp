#include <gtest/gtest.h>

#include <string>

#include "VelmoraDomain/web/WebNavigationPolicy.h"
#include "tests/domain/WebPolicyTesting.h"

using namespace velmora;
using namespace velmora::webtest;

namespace {

using D = WebNavigationDecision;

// The page a navigation starts from. The value none means that no source is known, which must not
// pass for the owner; ownerOtherPort has the owner's host but port 8443, to prove that the whole
// origin is compared and not just the host.
enum class From { none, owner, thing, ownerOtherPort };

// The address is a bare pointer, so rows must use string literals: googletest copies the struct,
// not the text behind it.
struct DecisionCase {
    const char* address;
    bool mainFrame;
    // Changes the expected result in the sign-out rows alone: there owner gives signOut, and
    // thing, ownerOtherPort and none give openExternally.
    From from;
    D expected;
};

// Gives the third argument of decision(). The switch has no default, so a compiler that checks
// enum switches can point out a new enumerator that lacks an origin.
std::optional<WebOrigin> source(From from) {
    switch (from) {
        case From::none: return std::nullopt;
        case From::owner: return origin("https://computer.example");
        case From::thing: return origin("https://a1.computer.example");
        case From::ownerOtherPort: return origin("https://computer.example:8443");
    }
    // Reached only by a value outside the enumerators; without it the function could end without a
    // result, which is undefined behaviour.
    return std::nullopt;
}

void PrintTo(const DecisionCase& c, std::ostream* out) {
    *out << c.address << (c.mainFrame ? " main" : " sub");
}

class WebNavigationPolicyDecision : public testing::TestWithParam<DecisionCase> {};

// "First" refers to the rules inside the policy; the order of the rows below has no effect. An
// address can fit several rules, as the sign-out page also counts as "anything else", so a
// reordering in the policy shows up here as a changed decision.
TEST_P(WebNavigationPolicyDecision, FirstMatchingRowDecides) {
    const auto& c = GetParam();
    EXPECT_EQ(livePolicy().decision(url(c.address), c.mainFrame, source(c.from)), c.expected) << c.address;
}

// Sign-in rows: return_to is percent-decoded, so %2Fthings%2F42%3Fview%3Dfull gives
// /things/42?view=full, and the first of two values wins. A refused target (another host, "//" or
// a /_system path) becomes "/", but a missing one stays empty. Sharing rows: each nonce parameter
// is removed, the others keep their order and the fragment goes, so ?a=1&nonce&b=2&nonce leaves
// ?a=1&b=2. The nonce name must be spelled literally, as %5F for "_" does not match, whereas %2D
// in the sign-in path does.
INSTANTIATE_TEST_SUITE_P(
    WebNavigationPolicy, WebNavigationPolicyDecision,
    testing::Values(
        // "about" pages in any frame.
        DecisionCase{"about:blank", true, From::owner, D::allow()},
        DecisionCase{"ABOUT:srcdoc", false, From::owner, D::allow()},
        // No web origin: cancelled in every frame.
        DecisionCase{"data:text/html,<b>x</b>", true, From::owner, D::cancel()},
        DecisionCase{"data:text/html,x", false, From::owner, D::cancel()},
        DecisionCase{"file:///etc/passwd", true, From::owner, D::cancel()},
        DecisionCase{"file:///etc/passwd", false, From::none, D::cancel()},
        DecisionCase{"blob:https://computer.example/0F1E", true, From::owner, D::cancel()},
        DecisionCase{"javascript:alert(1)", true, From::owner, D::cancel()},
        DecisionCase{"ftp://computer.example/x", true, From::owner, D::cancel()},
        DecisionCase{"velmora-review-closed://done", true, From::owner, D::cancel()},
        // Sub-frames: any https host, never http (not even the owner's host).
        DecisionCase{"https://evil.test/frame", false, From::owner, D::allow()},
        DecisionCase{"https://control.example/logout", false, From::owner, D::allow()},
        DecisionCase{"http://computer.example/frame", false, From::owner, D::cancel()},
        // The owner origin, however it is written.
        DecisionCase{"https://computer.example/things/42?x=1#y", true, From::none, D::allow()},
        DecisionCase{"HTTPS://COMPUTER.Example:443/", true, From::owner, D::allow()},
        DecisionCase{"https://evil.test:pw@computer.example/", true, From::owner, D::allow()},
        DecisionCase{"https://computer.example:8443/", true, From::owner, D::openExternally()},
        DecisionCase{"http://computer.example/", true, From::owner, D::openExternally()},
        DecisionCase{"https://computer.example./", true, From::owner, D::openExternally()},
        // Thing origins and hosts that only look like them.
        DecisionCase{"https://a1.computer.example/page", true, From::owner, D::allow()},
        DecisionCase{"https://A1.Computer.EXAMPLE/page", true, From::owner, D::allow()},
        DecisionCase{"https://a1.computer.example:444/", true, From::owner, D::openExternally()},
        DecisionCase{"http://a1.computer.example/", true, From::owner, D::openExternally()},
        DecisionCase{"https://computer.example.evil.test/", true, From::owner, D::openExternally()},
        DecisionCase{"https://evilcomputer.example/", true, From::owner, D::openExternally()},
        DecisionCase{"https://computer.example@evil.test/", true, From::owner, D::openExternally()},
        DecisionCase{"https://a.b.computer.example/", true, From::owner, D::openExternally()},
        DecisionCase{"https://www.computer.example/", true, From::owner, D::openExternally()},
        // The control origin's sign-in page reopens the session.
        DecisionCase{"https://control.example/computer-login?return_to=%2Fthings%2F42%3Fview%3Dfull", true,
                     From::owner, D::reopenSession("/things/42?view=full")},
        DecisionCase{"https://control.example/computer-login?a=1&return_to=/a&return_to=/b", true, From::none,
                     D::reopenSession("/a")},
        DecisionCase{"https://control.example/computer-login?return_to=https://evil.test/", true, From::owner,
                     D::reopenSession("/")},
        DecisionCase{"https://control.example/computer-login?return_to=//evil.test/x", true, From::owner,
                     D::reopenSession("/")},
        DecisionCase{"https://control.example/computer-login?return_to=/_system/device/web-session", true,
                     From::owner, D::reopenSession("/")},
        DecisionCase{"https://control.example/computer-login?return_to", true, From::owner, D::reopenSession()},
        DecisionCase{"https://control.example/computer-login", true, From::owner, D::reopenSession()},
        DecisionCase{"https://control.example/computer-login/", true, From::owner, D::reopenSession()},
        DecisionCase{"https://control.example/computer%2Dlogin", true, From::owner, D::reopenSession()},
        DecisionCase{"https://Control.Example:443/computer-login", true, From::owner, D::reopenSession()},
        DecisionCase{"https://control.example/Computer-Login", true, From::owner, D::openExternally()},
        DecisionCase{"https://control.example:8443/computer-login", true, From::owner, D::openExternally()},
        DecisionCase{"http://control.example/computer-login", true, From::owner, D::openExternally()},
        // The owner's sharing host with a one-time nonce.
        DecisionCase{"https://shared.computer.example/things/42?__velmora_app_nonce=n1&view=full#top", true,
                     From::owner, D::reopenSession("/things/42?view=full")},
        DecisionCase{"https://shared.computer.example/t?a=1&__velmora_app_nonce=x&b=2&__velmora_app_nonce=y", true,
                     From::owner, D::reopenSession("/t?a=1&b=2")},
        DecisionCase{"https://shared.computer.example/things/42?__velmora_app_nonce", true, From::owner,
                     D::reopenSession("/things/42")},
        DecisionCase{"https://shared.computer.example//evil.test/x?__velmora_app_nonce=1", true, From::owner,
                     D::reopenSession("/")},
        DecisionCase{"https://shared.computer.example/things/42?view=full", true, From::owner, D::openExternally()},
        DecisionCase{"https://shared.computer.example/t?__velmora_app%5Fnonce=1", true, From::owner,
                     D::openExternally()},
        DecisionCase{"https://shared.computer.example:8443/t?__velmora_app_nonce=1", true, From::owner,
                     D::openExternally()},
        DecisionCase{"http://shared.computer.example/t?__velmora_app_nonce=1", true, From::owner, D::openExternally()},
        DecisionCase{"https://shared.computer.example.evil.test/t?__velmora_app_nonce=1", true, From::owner,
                     D::openExternally()},
        // The control origin's sign-out, only from a page of the owner origin.
        DecisionCase{"https://control.example/logout", true, From::owner, D::signOut()},
        DecisionCase{"https://control.example/logout/", true, From::owner, D::signOut()},
        DecisionCase{"https://control.example/logout", true, From::thing, D::openExternally()},
        DecisionCase{"https://control.example/logout", true, From::ownerOtherPort, D::openExternally()},
        DecisionCase{"https://control.example/logout", true, From::none, D::openExternally()},
        DecisionCase{"https://control.example:8443/logout", true, From::owner, D::openExternally()},
        // Anything else leaves the web view.
        DecisionCase{"https://evil.test/", true, From::owner, D::openExternally()},
        DecisionCase{"https://control.example/", true, From::owner, D::openExternally()}));

// With a control origin these two addresses would give reopenSession("/a") and signOut. Without
// one, no host may take its place, so both fall through to the last rule.
TEST(WebNavigationPolicy, WithoutControlOriginSignInAndSignOutPagesOpenExternally) {
    const WebNavigationPolicy policy(origin("https://computer.example"), std::nullopt);
    for (const char* address : {"https://control.example/computer-login?return_to=/a", "https://control.example/logout"}) {
        // The source is the owner origin, which sign-out requires, so only the absent control
        // origin can explain the result for /logout.
        EXPECT_EQ(policy.decision(url(address), true, origin("https://computer.example")), D::openExternally())
            << address;
    }
}

// Neither kind of host has a port of its own: both must match the owner's. Here that turns the
// usual picture round, since 8443 is accepted and the https default is foreign.
TEST(WebNavigationPolicy, ThingAndSharingHostsFollowTheOwnersPort) {
    const WebNavigationPolicy policy(origin("https://computer.example:8443"), std::nullopt);
    // No source is given in these checks, which shows that neither rule depends on knowing the
    // page the navigation came from.
    EXPECT_EQ(policy.decision(url("https://a1.computer.example:8443/x"), true, std::nullopt), D::allow());
    EXPECT_EQ(policy.decision(url("https://a1.computer.example/x"), true, std::nullopt), D::openExternally());
    // The nonce was the whole query, so its removal takes the "?" as well and leaves "/t".
    EXPECT_EQ(policy.decision(url("https://shared.computer.example:8443/t?__velmora_app_nonce=1"), true, std::nullopt),
              D::reopenSession("/t"));
    EXPECT_EQ(policy.decision(url("https://shared.computer.example/t?__velmora_app_nonce=1"), true, std::nullopt),
              D::openExternally());
}

// The tables above compare decisions with EXPECT_EQ, so an equality that ignored the destination
// would let a wrong return path pass unnoticed.
TEST(WebNavigationPolicy, DecisionEqualityComparesCaseAndDestination) {
    EXPECT_EQ(D::reopenSession(), D::reopenSession(std::nullopt));
    // No destination and the root are different results: the sign-in rows expect the first when
    // return_to is missing and the second when it is refused.
    EXPECT_NE(D::reopenSession(), D::reopenSession("/"));
    EXPECT_NE(D::reopenSession("/a"), D::reopenSession("/b"));
    EXPECT_NE(D::allow(), D::cancel());
}

// Holds a std::string, unlike DecisionCase, because the rows at the length limit are built at run
// time.
struct LabelCase {
    // Goes in front of ".computer.example" unchanged, so it may contain a dot or a percent escape
    // and need not be a single host label.
    std::string label;
    bool thing;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.label; }

class WebNavigationPolicyThingLabel : public testing::TestWithParam<LabelCase> {};

// Wraps the label in a full https address on the default port, so scheme and port always fit and
// the label alone decides.
TEST_P(WebNavigationPolicyThingLabel, AcceptsOneSafeLabelBelowTheOwnerHost) {
    const auto& c = GetParam();
    auto candidate = WebOrigin::parse("https://" + c.label + ".computer.example/");
    // Refused labels must parse too: that way the "false" comes from the policy and not from the
    // parser, and the dereferences below have a value.
    ASSERT_TRUE(candidate.has_value()) << c.label;
    EXPECT_EQ(livePolicy().isThingOrigin(*candidate), c.thing) << c.label;
    // Both questions get the same answer here because a label is always in front of the owner
    // host; they differ only for the owner origin itself.
    EXPECT_EQ(livePolicy().isComputerOrigin(*candidate), c.thing) << c.label;
}

// A label may have 63 characters, not 64, and a hyphen only inside. www, public and shared are
// reserved, and so is "app" followed by nothing but digits: app1, app007 and APP2024 fail, the
// last despite its capitals, while app, apple, app-1 and appx2 pass. An escaped dot in a%2Eb fares
// like a.b, and an international name passes in its xn-- form but not as escaped bytes.
INSTANTIATE_TEST_SUITE_P(
    WebNavigationPolicy, WebNavigationPolicyThingLabel,
    testing::Values(LabelCase{"a1", true}, LabelCase{"a", true}, LabelCase{"photos-2", true},
                    LabelCase{"xn--bcher-kva", true}, LabelCase{std::string(63, 'a'), true},
                    LabelCase{std::string(64, 'a'), false}, LabelCase{"www", false}, LabelCase{"public", false},
                    LabelCase{"shared", false}, LabelCase{"a.b", false}, LabelCase{"-a", false},
                    LabelCase{"a-", false}, LabelCase{"a_b", false}, LabelCase{"b%C3%BCcher", false},
                    LabelCase{"a%2Eb", false}, LabelCase{"app", true}, LabelCase{"apple", true},
                    LabelCase{"app-1", true}, LabelCase{"appx2", true}, LabelCase{"app1", false},
                    LabelCase{"app007", false}, LabelCase{"APP2024", false}));

TEST(WebNavigationPolicy, ThingOriginsNeedHttpsOnTheOwnersPortAndAnHttpsOwner) {
    const WebNavigationPolicy policy = livePolicy();
    EXPECT_FALSE(policy.isThingOrigin(origin("http://a1.computer.example")));
    EXPECT_FALSE(policy.isThingOrigin(origin("https://a1.computer.example:8443")));
    EXPECT_FALSE(policy.isThingOrigin(origin("https://computer.example")));
    // The host ends with the text "computer.example" but not with ".computer.example", so a suffix
    // test without the dot would accept it.
    EXPECT_FALSE(policy.isThingOrigin(origin("https://a1.evilcomputer.example")));
    EXPECT_TRUE(policy.isComputerOrigin(origin("https://computer.example")));
    EXPECT_FALSE(policy.isComputerOrigin(origin("https://computer.example:8443")));

    // An http owner has no thing origins at all, even when the candidate shares its scheme and
    // port.
    const WebNavigationPolicy plain(origin("http://computer.example"), std::nullopt);
    EXPECT_FALSE(plain.isThingOrigin(origin("http://a1.computer.example")));
    // Port 80 is what the http owner uses by default, so the port matches and cannot be the reason
    // for the refusal.
    EXPECT_FALSE(plain.isThingOrigin(origin("https://a1.computer.example:80")));
}

// At most one of the three flags is true in a row, as home, agent page and system pages do not
// overlap.
struct PageCase {
    // Empty stands for having no address, which counts as home; it is not the same as about:blank,
    // which does not.
    std::optional<std::string> address;
    bool home;
    bool agent;
    bool system;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.address.value_or("<none>"); }

class WebNavigationPolicyPage : public testing::TestWithParam<PageCase> {};

// Asks all three questions about one address, so a row also proves which pages it is not.
TEST_P(WebNavigationPolicyPage, TestsPathsOnTheOwnerOriginOnly) {
    const auto& c = GetParam();
    const WebNavigationPolicy policy = livePolicy();
    const std::optional<Url> address = c.address ? std::optional(url(*c.address)) : std::nullopt;
    const std::string shown = c.address.value_or("<none>");
    EXPECT_EQ(policy.isHome(address), c.home) << shown;
    // The other two questions need a real Url. For the row without an address its agent and system
    // flags are therefore never read.
    if (!address) return;
    EXPECT_EQ(policy.isAgentPage(*address), c.agent) << shown;
    EXPECT_EQ(policy.isSystemPage(*address), c.system) << shown;
}

// Query, fragment, user info and an explicit :443 make no difference, but paths are matched by
// case. The agent page must match exactly, so a final slash or %2F fails. System pages are
// /_system itself and what lies below it, hence not /_systemx. Dot segments are resolved first,
// even escaped: /_system/%2E%2e/things is /things and so no system page.
INSTANTIATE_TEST_SUITE_P(
    WebNavigationPolicy, WebNavigationPolicyPage,
    testing::Values(PageCase{std::nullopt, true, false, false},
                    PageCase{"https://computer.example", true, false, false},
                    PageCase{"https://computer.example/?tab=1#top", true, false, false},
                    PageCase{"https://me@computer.example:443/", true, false, false},
                    PageCase{"https://a1.computer.example/", false, false, false},
                    PageCase{"https://computer.example:8443/", false, false, false},
                    PageCase{"about:blank", false, false, false},
                    PageCase{"https://computer.example/__velmora_home/agent?x=1#y", false, true, false},
                    PageCase{"https://computer.example/__velmora_home/agent/", false, false, false},
                    PageCase{"https://computer.example/__velmora_home/Agent", false, false, false},
                    PageCase{"https://computer.example/__velmora_home%2Fagent", false, false, false},
                    PageCase{"https://a1.computer.example/__velmora_home/agent", false, false, false},
                    PageCase{"https://computer.example/_system", false, false, true},
                    PageCase{"https://computer.example/_system/", false, false, true},
                    PageCase{"https://computer.example/_system/device/web-session?x", false, false, true},
                    PageCase{"https://computer.example/_systemx", false, false, false},
                    PageCase{"https://computer.example/_System/", false, false, false},
                    PageCase{"https://computer.example/x/_system/", false, false, false},
                    PageCase{"https://computer.example/_system/../things", false, false, false},
                    PageCase{"https://computer.example/_system/%2E%2e/things", false, false, false},
                    PageCase{"https://computer.example:8443/_system/", false, false, false},
                    PageCase{"https://a1.computer.example/_system/", false, false, false}));

// The page is built from the owner origin, so a port other than the default has to appear in its
// text.
TEST(WebNavigationPolicy, AgentPageLiesBelowTheOwnerRoot) {
    EXPECT_EQ(livePolicy().agentPage().text(), "https://computer.example/__velmora_home/agent");
    const WebNavigationPolicy onPort(origin("https://computer.example:8443"), std::nullopt);
    EXPECT_EQ(onPort.agentPage().text(), "https://computer.example:8443/__velmora_home/agent");
    // The address the policy builds must pass its own check, or the agent page would not be
    // recognised once opened.
    EXPECT_TRUE(onPort.isAgentPage(onPort.agentPage()));
}

// No frame or source here: a download is judged by its address alone.
struct DownloadCase {
    const char* address;
    bool allowed;
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.address; }

class WebNavigationPolicyAllowsDownload : public testing::TestWithParam<DownloadCase> {};

// Accepts the owner and thing origins, and looks inside a blob address for the origin that made
// it. A blob of the owner is thus allowed as a download although decision() cancels it as a
// navigation.
TEST_P(WebNavigationPolicyAllowsDownload, OnlyFromTheComputer) {
    EXPECT_EQ(livePolicy().allowsDownload(url(GetParam().address)), GetParam().allowed) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    WebNavigationPolicy, WebNavigationPolicyAllowsDownload,
    testing::Values(DownloadCase{"https://computer.example/files/a.pdf", true},
                    DownloadCase{"https://a1.computer.example/export", true},
                    DownloadCase{"blob:https://computer.example/6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
                    DownloadCase{"BLOB:https://a1.computer.example/1", true},
                    DownloadCase{"blob:https://evil.test/1", false},
                    DownloadCase{"blob:https://computer.example.evil.test/1", false},
                    DownloadCase{"blob:nothing", false},
                    DownloadCase{"blob:blob:https://computer.example/1", false},
                    DownloadCase{"blob:null/1", false},
                    DownloadCase{"https://evil.test/a.pdf", false},
                    DownloadCase{"https://computer.example:8443/a.pdf", false},
                    DownloadCase{"http://computer.example/a.pdf", false},
                    DownloadCase{"https://www.computer.example/a.pdf", false},
                    DownloadCase{"data:application/pdf;base64,AAAA", false},
                    DownloadCase{"file:///etc/passwd", false},
                    DownloadCase{"about:blank", false}));

}  // namespace
