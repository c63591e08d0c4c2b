/*
 * Checks what is made of the address currently shown: which page gets pinned, which sharing panel
 * address belongs to it, and when a visit to that panel is over. The first two parts are tables
 * that turn an optional string into a Url, ask the policy and compare the resulting text. The last
 * part feeds a SharingPanelVisit one address after another. Order matters there, because the visit
 * remembers that its panel has been seen and treats the same address differently before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "VelmoraDomain/web/HomeScreenPage.h"
#include "VelmoraDomain/send/SharingPanelVisit.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"
#include "tests/domain/WebPolicyTesting.h"

using namespace velmora;
using namespace velmora::webtest;

namespace {

using Kind = HomeScreenPage::Kind;

// One row of the pinning table. The expected URL and the expected address are separate texts
// because address() leaves out the scheme and may decode escapes, while the URL stays encoded.
struct PageCase {
    std::optional<std::string> shown;
    Kind kind;
    const char* pinned;
    const char* address;
};

// GoogleTest finds this through argument-dependent lookup when it prints a parameter. Without it a
// row would appear in the output as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.shown.value_or("<none>"); }

class HomeScreenPageFor : public testing::TestWithParam<PageCase> {};

TEST_P(HomeScreenPageFor, PinsThingsAndFallsBackToHome) {
    const auto& c = GetParam();
    // No address at all is its own case, passed on as nullopt instead of being parsed as empty
    // text.
    const std::optional<Url> shown = c.shown ? std::optional(url(*c.shown)) : std::nullopt;
    const HomeScreenPage page = livePolicy().homeScreenPage(shown);
    const std::string label = c.shown.value_or("<none>");
    EXPECT_EQ(page.kind, c.kind) << label;
    EXPECT_EQ(page.url.text(), c.pinned) << label;
    EXPECT_EQ(page.address(), c.address) << label;
}

// Home rows pin this root whatever was shown, so a shown query, fragment or path must not leak
// into the pinned URL.
constexpr const char* root = "https://computer.example/";

// Home is the answer for the root, the _system tree, names starting with __velmora_, an escaped
// slash or dot, a dot segment leading into _system, and another scheme, port or host. _systemx is
// still a thing, so _system has to match as a whole segment. A subdomain such as a1 pins its root
// only, though www does not count as one. A path on the owner is kept without query and fragment:
// /things/42?view=full#top pins /things/42. In the last two rows %E2%80%AE is a right-to-left
// override and %FF is not valid UTF-8, so address() leaves both escaped.
INSTANTIATE_TEST_SUITE_P(
    HomeScreenPage, HomeScreenPageFor,
    testing::Values(
        PageCase{std::nullopt, Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/?sharing=1#x", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/_system", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/_system/settings", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/__velmora_home/agent", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/__velmora_anything", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/a%2Fb", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/a%2eb", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example/things/../_system/x", Kind::home, root, "computer.example"},
        PageCase{"https://computer.example:8443/things", Kind::home, root, "computer.example"},
        PageCase{"http://computer.example/things", Kind::home, root, "computer.example"},
        PageCase{"https://evil.test/things", Kind::home, root, "computer.example"},
        PageCase{"https://www.computer.example/things", Kind::home, root, "computer.example"},
        PageCase{"about:blank", Kind::home, root, "computer.example"},
        PageCase{"https://a1.computer.example/deep/page?q=1#f", Kind::thing, "https://a1.computer.example/",
                 "a1.computer.example"},
        PageCase{"https://computer.example/things/42?view=full#top", Kind::thing,
                 "https://computer.example/things/42", "computer.example/things/42"},
        PageCase{"https://computer.example/_systemx", Kind::thing, "https://computer.example/_systemx",
                 "computer.example/_systemx"},
        PageCase{"https://computer.example/caf%C3%A9/a%20b", Kind::thing, "https://computer.example/caf%C3%A9/a%20b",
                 "computer.example/caf\xC3\xA9/a b"},
        // Decoded text that would not read as what it is stays encoded.
        PageCase{"https://computer.example/report%E2%80%AEfdp.exe", Kind::thing,
                 "https://computer.example/report%E2%80%AEfdp.exe", "computer.example/report%E2%80%AEfdp.exe"},
        PageCase{"https://computer.example/a%FFb", Kind::thing, "https://computer.example/a%FFb",
                 "computer.example/a%FFb"}));

// Both pages hold the same URL, so only the kind tells them apart. The set receives home, thing
// and a second home, and must end up with two entries, which needs a hash that agrees with
// equality.
TEST(HomeScreenPage, EqualityAndHashFollowKindAndAddress) {
    const HomeScreenPage home{Kind::home, url("https://computer.example/")};
    const HomeScreenPage thing{Kind::thing, url("https://computer.example/")};
    EXPECT_NE(home, thing);
    EXPECT_EQ(home, (HomeScreenPage{Kind::home, url("https://computer.example/")}));
    const std::unordered_set<HomeScreenPage> pages{home, thing, HomeScreenPage{Kind::home, url("https://computer.example/")}};
    EXPECT_EQ(pages.size(), 2u);
    // The id is the URL alone and does not carry the kind that equality looks at.
    EXPECT_EQ(thing.id(), thing.url);
}

// One row of the sharing table, where an absent second value means that the page offers no sharing
// panel.
struct SharingCase {
    std::optional<std::string> shown;
    std::optional<std::string> sharing;
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.shown.value_or("<none>"); }

class HomeScreenPageSharingAddress : public testing::TestWithParam<SharingCase> {};

TEST_P(HomeScreenPageSharingAddress, OnlyThingPagesHaveOne) {
    const auto& c = GetParam();
    const std::optional<Url> shown = c.shown ? std::optional(url(*c.shown)) : std::nullopt;
    const std::optional<Url> sharing = livePolicy().sharingAddress(shown);
    // This has to be an ASSERT: if only one side had a value, the comparison below would
    // dereference an empty optional.
    ASSERT_EQ(sharing.has_value(), c.sharing.has_value()) << c.shown.value_or("<none>");
    if (sharing) {
        EXPECT_EQ(sharing->text(), *c.sharing);
    }
}

// The panel address is the owner root with the pinned page, percent-encoded, in the fragment.
// Since pinning comes first, ?x=1#y is gone and /deep on a1 shrinks to that host's root. An escape
// already in the path is encoded once more, so %C3 becomes %25C3 and decoding the fragment once
// gives back the page address unchanged. The characters ~ _ . and - pass through as they are.
INSTANTIATE_TEST_SUITE_P(
    HomeScreenPage, HomeScreenPageSharingAddress,
    testing::Values(
        SharingCase{std::nullopt, std::nullopt}, SharingCase{"https://computer.example/", std::nullopt},
        SharingCase{"https://computer.example/_system/x", std::nullopt},
        SharingCase{"https://evil.test/x", std::nullopt},
        SharingCase{"https://computer.example/things/42?x=1#y",
                    "https://computer.example/#sharing=https%3A%2F%2Fcomputer.example%2Fthings%2F42"},
        SharingCase{"https://a1.computer.example/deep",
                    "https://computer.example/#sharing=https%3A%2F%2Fa1.computer.example%2F"},
        SharingCase{"https://computer.example/caf%C3%A9~x_y.z-w",
                    "https://computer.example/#sharing=https%3A%2F%2Fcomputer.example%2Fcaf%25C3%25A9~x_y.z-w"}));

// The port has to appear twice, plainly in the panel's own address and as %3A8443 inside the
// encoded page address. The subdomain is accepted here because it shares the owner's port.
TEST(HomeScreenPage, SharingAddressOnAnotherPortKeepsThePort) {
    const WebNavigationPolicy policy(origin("https://computer.example:8443"), std::nullopt);
    const auto sharing = policy.sharingAddress(url("https://a1.computer.example:8443/x"));
    ASSERT_TRUE(sharing.has_value());
    EXPECT_EQ(sharing->text(), "https://computer.example:8443/#sharing=https%3A%2F%2Fa1.computer.example%3A8443%2F");
}

// One visit of the sharing sheet: the pages it shows in turn, and the exit
// expected after each one.
struct VisitStep {
    std::optional<std::string> shown;
    std::optional<std::string> exit;  // "closed", "went <address>" or none
};

// Turns an exit into one string so that steps can be written as plain text. The address is read
// only after the closed kind has been ruled out.
std::optional<std::string> describe(const std::optional<SharingPanelExit>& exit) {
    if (!exit) return std::nullopt;
    if (exit->kind() == SharingPanelExit::Kind::closed) return "closed";
    return "went " + exit->address()->text();
}

// Takes the visit by value, so the state built up here ends with the call. exit() runs exactly
// once per step and in order, because each call may change what the next one answers.
void walk(SharingPanelVisit visit, const std::vector<VisitStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const std::optional<Url> shown = step.shown ? std::optional(url(*step.shown)) : std::nullopt;
        EXPECT_EQ(describe(visit.exit(shown)), step.exit) << "step " << i << ": " << step.shown.value_or("<none>");
    }
}

// The same text that the sharing table expects for /things/42, so these visits start from an
// address the policy really produces.
constexpr const char* panel = "https://computer.example/#sharing=https%3A%2F%2Fcomputer.example%2Fthings%2F42";

// Before the panel has appeared, neither a foreign page nor Home ends the visit. Afterwards Home
// does, even with a query, while a step without an address changes nothing.
TEST(SharingPanelVisit, ClosesOnlyAfterThePanelHasBeenShown) {
    walk(SharingPanelVisit(livePolicy()), {{"https://evil.test/", std::nullopt},
                                           {"https://computer.example/", std::nullopt},
                                           {panel, std::nullopt},
                                           {std::nullopt, std::nullopt},
                                           {"https://computer.example/?x=1", "closed"}});
}

// The _system exchange and two different control pages give no exit although the panel has already
// been shown. Only /things/7, an ordinary page of the owner, ends the visit and is reported as the
// destination.
TEST(SharingPanelVisit, ExchangeAndControlPagesAreStepsOnTheWay) {
    walk(SharingPanelVisit(livePolicy()),
         {{panel, std::nullopt},
          {"https://computer.example/_system/device/web-session?ticket=1", std::nullopt},
          {"https://control.example/computer-login?return_to=/", std::nullopt},
          {"https://control.example/anything", std::nullopt},
          {"https://computer.example/things/7", "went https://computer.example/things/7"}});
}

// about:blank is an address that matches neither the owner nor the control origin, so it counts as
// leaving. That sets it apart from nullopt, which keeps the visit going.
TEST(SharingPanelVisit, AfterArrivingAnAddressWithoutOriginEndsTheVisit) {
    walk(SharingPanelVisit(livePolicy()), {{panel, std::nullopt}, {"about:blank", "went about:blank"}});
}

// The policy has no control origin to compare with, so a page that is a step on the way under
// livePolicy() is a foreign destination here.
TEST(SharingPanelVisit, WithoutControlOriginItsPagesEndTheVisit) {
    walk(SharingPanelVisit(WebNavigationPolicy(origin("https://computer.example"), std::nullopt)),
         {{panel, std::nullopt}, {"https://control.example/x", "went https://control.example/x"}});
}

TEST(SharingPanelVisit, RecognisesThePanelOnlyAtTheOwnerRootWithASharingFragment) {
    const SharingPanelVisit visit(livePolicy());
    EXPECT_TRUE(visit.isSharingPanel(url(panel)));
    // An address without a path counts as the root, so the slash before the fragment may be
    // missing.
    EXPECT_TRUE(visit.isSharingPanel(url("https://computer.example#sharing=x")));
    EXPECT_FALSE(visit.isSharingPanel(std::nullopt));
    // The fragment needs a value after the equals sign, and its name is matched with case. The
    // remaining refusals change one part each: path, query instead of fragment, host and port.
    EXPECT_FALSE(visit.isSharingPanel(url("https://computer.example/#sharing=")));
    EXPECT_FALSE(visit.isSharingPanel(url("https://computer.example/#Sharing=x")));
    EXPECT_FALSE(visit.isSharingPanel(url("https://computer.example/x#sharing=x")));
    EXPECT_FALSE(visit.isSharingPanel(url("https://computer.example/?sharing=x")));
    EXPECT_FALSE(visit.isSharingPanel(url("https://a1.computer.example/#sharing=x")));
    EXPECT_FALSE(visit.isSharingPanel(url("https://computer.example:8443/#sharing=x")));

    // An empty "sharing=" leaves the visit waiting: Home does not close it.
    walk(SharingPanelVisit(livePolicy()),
         {{"https://computer.example/#sharing=", std::nullopt}, {"https://computer.example/", std::nullopt}});
}

TEST(SharingPanelVisit, StartsNotArrivedAndRemembersArrival) {
    SharingPanelVisit visit(livePolicy());
    EXPECT_FALSE(visit.arrived);
    EXPECT_EQ(visit, SharingPanelVisit(livePolicy()));
    // The answer is ignored on purpose: what counts is that exit() also records the arrival.
    visit.exit(url(panel));
    EXPECT_TRUE(visit.arrived);
    // The arrived flag takes part in equality, so two visits under the same policy differ once one
    // of them has seen the panel.
    EXPECT_NE(visit, SharingPanelVisit(livePolicy()));
    // A moment without an address must not undo the arrival, or a later return to Home would no
    // longer close the visit.
    EXPECT_EQ(visit.exit(std::nullopt), std::nullopt);
    EXPECT_TRUE(visit.arrived);
    EXPECT_EQ(SharingPanelExit::went(url("https://a.test/")), SharingPanelExit::went(url("https://a.test/")));
    EXPECT_NE(SharingPanelExit::went(url("https://a.test/")), SharingPanelExit::went(url("https://b.test/")));
    EXPECT_NE(SharingPanelExit::went(url("https://a.test/")), SharingPanelExit::closed());
}

}  // namespace
