/*
 * Feeds hand-made navigation actions and responses to the decisions object and compares what it
 * answers. decideAction weighs an action against the view's surroundings, such as policy, scope
 * test, clock and current address, and returns an answer with the effects the view has to apply.
 * Between calls the object remembers state: the owner page last asked for, a link's fragment, the
 * times of reopenings and a crash-reload flag. Table rows for actions therefore start with a fresh
 * object, while the tests about that memory reuse one. decideResponse leaves the object unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/webview/core/WebViewNavigationDecisions.h"

using namespace velmora;

namespace {

// The owner's origin comes first and is required, hence the dereference; the control origin is
// passed on as an optional.
const WebNavigationPolicy policy(*WebOrigin::parse("https://pc.example"), WebOrigin::parse("https://control.example"));

// An address that does not parse is recorded as a failure, and about:blank takes its place so the
// remaining rows still run.
Url url(const std::string& text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*Url::parse("about:blank"));
}

// none stands for an action without a target frame, which is how a new window shows up.
enum class Target { main, sub, none };

// By default this is a link clicked in the main frame. An empty address leaves url unset, and
// Target::none leaves targetIsMainFrame unset, which is different from false.
WebNavigationAction action(const std::string& address, WebNavigationType type = WebNavigationType::linkActivated,
                           Target target = Target::main) {
    WebNavigationAction made;
    if (!address.empty()) {
        made.url = url(address);
    }
    made.type = type;
    if (target != Target::none) {
        made.targetIsMainFrame = target == Target::main;
    }
    return made;
}

// Every address is in scope unless a test replaces the scope test. The clock is handed in as
// seconds, so a test moves time by passing another now instead of waiting.
WebViewSurroundings view(double now = 1000) {
    WebViewSurroundings made(policy);
    made.staysInScope = [](const Url&, std::optional<std::string_view>) { return true; };
    made.now = Date{now};
    return made;
}

// "<answer>[ effect...]", the effects in the order the view applies them.
std::string describe(const WebActionOutcome& outcome) {
    std::string text = outcome.answer == WebPolicyAnswer::allow      ? "allow"
                       : outcome.answer == WebPolicyAnswer::download ? "download"
                                                                      : "cancel";
    if (outcome.markCurrentItemAsSignInPage) text += " markItem";
    if (outcome.signOut) text += " signOut";
    if (outcome.stopLoading) text += " stop";
    if (outcome.reportFailed) text += " failed";
    if (outcome.leave) text += " leave=" + outcome.leave->text();
    if (outcome.openInBrowser) text += " browser=" + outcome.openInBrowser->text();
    if (outcome.loadRequestInPlace) text += " inPlace";
    // A reopening is written as destination, "#" and the kept fragment, with "-" for none:
    // "reopen=/a#frag" against "reopen=/a#-".
    if (outcome.reopen) text += " reopen=" + outcome.reopen->destination + "#" + outcome.reopen->keeping.value_or("-");
    return text;
}

struct ActionRow {
    const char* name;
    WebNavigationAction action;
    std::string expected;
    bool offersDownloads = false;
    bool outOfScope = false;  // the view's scope test refuses the address
};

TEST(WebViewNavigationDecisions, judgesSingleActions) {
    auto download = [](WebNavigationAction made) {
        made.shouldPerformDownload = true;
        return made;
    };
    // For another site only a clicked link goes on to the browser; a script or a form with the
    // same address is just cancelled. Frames may come from any https site but not over http, and
    // scope does not apply to them. A new window onto an owner page is cancelled and its request
    // loaded in the view itself. A download flag counts only if the view offers downloads and the
    // address is the computer's; otherwise the action is judged like any other.
    const std::vector<ActionRow> rows = {
        {"no address", action(""), "cancel"},
        {"owner page", action("https://pc.example/things"), "allow"},
        {"thing page", action("https://lamp.pc.example/"), "allow"},
        {"https frame from another site", action("https://maps.example/", WebNavigationType::other, Target::sub),
         "allow"},
        {"http frame", action("http://maps.example/", WebNavigationType::other, Target::sub), "cancel"},
        {"a click on another site", action("https://else.example/x"), "cancel browser=https://else.example/x"},
        {"a script towards another site", action("https://else.example/x", WebNavigationType::other), "cancel"},
        {"a form towards another site", action("https://else.example/x", WebNavigationType::formSubmitted),
         "cancel"},
        {"a new window onto an owner page", action("https://pc.example/a", WebNavigationType::linkActivated,
                                                   Target::none),
         "cancel inPlace"},
        {"a new window onto another site", action("https://else.example/", WebNavigationType::linkActivated,
                                                  Target::none),
         "cancel browser=https://else.example/"},
        {"out of the view's scope", action("https://pc.example/settings"), "cancel leave=https://pc.example/settings",
         false, true},
        {"a frame is never sent away by scope", action("https://pc.example/settings", WebNavigationType::other,
                                                       Target::sub),
         "allow", false, true},
        {"an offered download from the computer", download(action("https://pc.example/file")), "download", true},
        {"a download the view does not offer", download(action("https://pc.example/file")), "allow"},
        {"a download from another site", download(action("https://else.example/file")),
         "cancel browser=https://else.example/file", true},
        {"sign-in page with a return address", action("https://control.example/computer-login?return_to=/things/1",
                                                      WebNavigationType::other),
         "cancel reopen=/things/1#-"},
        {"logout before any owner page was shown", action("https://control.example/logout"),
         "cancel browser=https://control.example/logout"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, because an allowed owner page or a reopening in one row would
        // change what a later sign-in row gives.
        WebViewNavigationDecisions decisions;
        auto surroundings = view();
        surroundings.offersDownloads = row.offersDownloads;
        // The out-of-scope row needs a leave handler to give "leave"; the other rows show that its
        // presence alone sends nothing away.
        surroundings.hasLeaveHandler = true;
        if (row.outOfScope) {
            surroundings.staysInScope = [](const Url&, std::optional<std::string_view>) { return false; };
        }
        EXPECT_EQ(describe(decisions.decideAction(row.action, surroundings)), row.expected);
    }
}

// A redirect comes from the address that answered with it, whatever page
// is shown.
TEST(WebViewNavigationDecisions, signsOutOnALogoutLinkOrRedirectFromAnOwnerPage) {
    const auto redirect = [](std::optional<std::string> from) {
        WebNavigationAction made = action("https://control.example/logout");
        made.isRedirect = true;
        // Without an address redirectedFrom stays empty, and a redirect of unknown origin does not
        // sign out.
        if (from) made.redirectedFrom = url(*from);
        return made;
    };
    struct Row {
        const char* name;
        WebNavigationAction action;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"a link", action("https://control.example/logout"), "cancel signOut"},
        {"a redirect from an owner page", redirect("https://pc.example/bye"), "cancel signOut"},
        {"a redirect from a Thing", redirect("https://lamp.pc.example/bye"),
         "cancel browser=https://control.example/logout"},
        {"a redirect from nowhere known", redirect(std::nullopt), "cancel browser=https://control.example/logout"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WebViewNavigationDecisions decisions;
        // The owner page is shown in every row. The two redirect rows that end in the browser thus
        // prove that the redirect's source decides and not the shown page, and that a Thing's
        // origin does not pass for the owner's.
        decisions.shownPage = policy.ownerOrigin();
        EXPECT_EQ(describe(decisions.decideAction(row.action, view())), row.expected);
    }
}

TEST(WebViewNavigationDecisions, passesTheMethodToTheScopeTest) {
    WebViewNavigationDecisions decisions;
    auto surroundings = view();
    surroundings.hasLeaveHandler = true;
    // An action without a method compares unequal to "POST", so the plain link below is out of
    // scope while the form to the same address stays.
    surroundings.staysInScope = [](const Url&, std::optional<std::string_view> method) { return method == "POST"; };
    auto post = action("https://pc.example/settings", WebNavigationType::formSubmitted);
    post.method = "POST";
    EXPECT_EQ(describe(decisions.decideAction(post, surroundings)), "allow");
    EXPECT_EQ(describe(decisions.decideAction(action("https://pc.example/settings"), surroundings)),
              "cancel leave=https://pc.example/settings");
}

TEST(WebViewNavigationDecisions, reopensTowardsTheOwnerPageLastAskedFor) {
    // Carries no return_to, so the destination has to come from askedFor, or is "/" when nothing
    // was asked for yet.
    const auto login = action("https://control.example/computer-login", WebNavigationType::other);
    {
        WebViewNavigationDecisions decisions;
        EXPECT_EQ(describe(decisions.decideAction(login, view())), "cancel reopen=/#-");
    }
    WebViewNavigationDecisions decisions;
    // Remembered as path and query with the escapes untouched: "a%20b" is not decoded on the way
    // to the reopening.
    decisions.decideAction(action("https://pc.example/things/a%20b?sort=new"), view());
    // Neither a form nor the exchange address is a page the owner asked for.
    decisions.decideAction(action("https://pc.example/form", WebNavigationType::formSubmitted), view());
    decisions.decideAction(action("https://pc.example/_system/device/web-session"), view());
    // A Thing's page is allowed too, but it is on another origin than the owner's, so it does not
    // replace the remembered path.
    decisions.decideAction(action("https://lamp.pc.example/x"), view());
    EXPECT_EQ(decisions.askedFor, "/things/a%20b?sort=new");
    EXPECT_EQ(describe(decisions.decideAction(login, view())), "cancel reopen=/things/a%20b?sort=new#-");
}

TEST(WebViewNavigationDecisions, reopensAtMostTwiceWithinThirtySeconds) {
    WebViewNavigationDecisions decisions;
    const auto login = action("https://control.example/computer-login?return_to=/a", WebNavigationType::other);
    std::vector<std::string> outcomes;
    // A reopening counts until it is more than 30 s old, and a refused attempt does not count. At
    // 20 s, those at 0 and 10 fill the limit. At 40 s, those at 10 and 31 do. At 61 s only the one
    // at 31 is left, exactly 30 s old; had the refusal at 40 been counted, this attempt would fail
    // as well.
    for (double at : {0.0, 10.0, 20.0, 31.0, 40.0, 61.0}) {
        outcomes.push_back(describe(decisions.decideAction(login, view(1000 + at))));
    }
    // At 31 s only the reopening at 10 s is still inside the window; at
    // 40 s the one at 10 s is exactly 30 s old and still counts.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"cancel reopen=/a#-", "cancel reopen=/a#-", "cancel stop failed",
                                                  "cancel reopen=/a#-", "cancel stop failed", "cancel reopen=/a#-"}));
}

TEST(WebViewNavigationDecisions, theAgentTabHandsEveryOtherDestinationAway) {
    WebViewNavigationDecisions decisions;
    auto surroundings = view();
    surroundings.agentScope = true;
    surroundings.hasLeaveHandler = true;
    const auto toHome = action("https://control.example/computer-login?return_to=/", WebNavigationType::other);
    // The return path is joined to the owner's origin, so the handler gets the page itself and not
    // the sign-in address.
    EXPECT_EQ(describe(decisions.decideAction(toHome, surroundings)), "cancel leave=https://pc.example/");
    // Handing a destination away is no reopening and uses up none of the two allowed within 30
    // seconds.
    EXPECT_TRUE(decisions.reopenedAt.empty());
    const auto toAgent =
        action("https://control.example/computer-login?return_to=/__velmora_home/agent", WebNavigationType::other);
    EXPECT_EQ(describe(decisions.decideAction(toAgent, surroundings)), "cancel reopen=/__velmora_home/agent#-");
    // Without a leave handler the Agent tab reopens like any view.
    surroundings.hasLeaveHandler = false;
    // This is the second reopening at the same clock time, the most the limit allows. One more
    // sign-in added here would give "cancel stop failed".
    EXPECT_EQ(describe(decisions.decideAction(toHome, surroundings)), "cancel reopen=/#-");
}

TEST(WebViewNavigationDecisions, keepsTheFragmentTheOwnerWasGoingTo) {
    struct Row {
        const char* name;
        const char* address;
        // The fragment of the link being followed. It is considered only when the destination is
        // Home; other pages use the fragment of the action.
        std::optional<std::string> linkFragment;
        bool linkArrived;
        std::optional<std::string> shownAddress;
        std::string expected;
    };
    // A destination counts as Home by its path "/", so "/%3Fq%3D1", decoded to "/?q=1", keeps the
    // link's fragment too. Before the link arrived its fragment even wins over the action's own
    // "#x". Afterwards it is kept only while the current address still ends in it: "#link" keeps
    // it, "#other" drops it.
    const std::vector<Row> rows = {
        {"another page keeps the action's fragment", "https://control.example/computer-login?return_to=/a#frag", "link",
         false, std::nullopt, "cancel reopen=/a#frag"},
        {"Home keeps the link's fragment before it arrived", "https://control.example/computer-login#x", "link%20a",
         false, std::nullopt, "cancel reopen=/#link%20a"},
        {"Home keeps it while the arrived page still shows it", "https://control.example/computer-login", "link", true,
         "https://pc.example/#link", "cancel reopen=/#link"},
        {"Home drops it once the page moved on", "https://control.example/computer-login", "link", true,
         "https://pc.example/#other", "cancel reopen=/#-"},
        {"Home with a query counts as Home", "https://control.example/computer-login?return_to=/%3Fq%3D1", "link",
         false, std::nullopt, "cancel reopen=/?q=1#link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WebViewNavigationDecisions decisions;
        decisions.linkFragment = row.linkFragment;
        decisions.linkArrived = row.linkArrived;
        auto surroundings = view();
        if (row.shownAddress) {
            surroundings.currentAddress = url(*row.shownAddress);
        }
        EXPECT_EQ(describe(decisions.decideAction(action(row.address, WebNavigationType::other), surroundings)),
                  row.expected);
        // Spent by the reopening in every row, also where it was not used, so a later reopening
        // cannot pick up an old fragment.
        EXPECT_FALSE(decisions.linkFragment.has_value());
    }
}

TEST(WebViewNavigationDecisions, marksTheOwnerPageThatLedToTheReopening) {
    // The return address decodes to "/a?b=1".
    const auto login = action("https://control.example/computer-login?return_to=/a%3Fb%3D1", WebNavigationType::other);
    // The current item is marked only if origin, path and query all match the destination: "/a"
    // lacks the query, and the lamp address has the right path on a Thing's origin.
    for (const auto& [item, marked] : std::vector<std::pair<std::string, bool>>{
             {"https://pc.example/a?b=1", true},
             {"https://pc.example/a", false},
             {"https://lamp.pc.example/a?b=1", false},
         }) {
        SCOPED_TRACE(item);
        WebViewNavigationDecisions decisions;
        auto surroundings = view();
        surroundings.currentItemAddress = url(item);
        EXPECT_EQ(decisions.decideAction(login, surroundings).markCurrentItemAsSignInPage, marked);
    }
}

TEST(WebViewNavigationDecisions, refusesAFormSentAgainAfterACrashReload) {
    WebViewNavigationDecisions decisions;
    decisions.reloadingAfterTermination = true;
    // A frame's action leaves the flag for the main frame's.
    EXPECT_EQ(describe(decisions.decideAction(
                  action("https://pc.example/f", WebNavigationType::formResubmitted, Target::sub), view())),
              "allow");
    EXPECT_TRUE(decisions.reloadingAfterTermination);
    // Only this pairing is refused: the flag set, the main frame, and a form sent again. The load
    // is reported as failed instead of posting the form a second time.
    EXPECT_EQ(describe(decisions.decideAction(action("https://pc.example/f", WebNavigationType::formResubmitted), view())),
              "cancel failed");
    EXPECT_FALSE(decisions.reloadingAfterTermination);
    // Consumed: the next resubmission is judged as usual.
    EXPECT_EQ(describe(decisions.decideAction(action("https://pc.example/f", WebNavigationType::formResubmitted), view())),
              "allow");

    decisions.reloadingAfterTermination = true;
    // A plain reload after a crash is let through, but it uses up the flag all the same, so a form
    // sent again later is not refused because of it.
    EXPECT_EQ(describe(decisions.decideAction(action("https://pc.example/", WebNavigationType::reload), view())),
              "allow");
    EXPECT_FALSE(decisions.reloadingAfterTermination);
}

TEST(WebViewNavigationDecisions, judgesResponses) {
    struct Row {
        const char* name;
        bool isMainFrame;
        std::optional<std::string> address;
        std::optional<std::string> contentDisposition;
        bool canShow;
        bool offersDownloads;
        WebPolicyAnswer answer;
        bool exchangePageShown;
    };
    // Only the type before the first semicolon counts, with spaces and case ignored: " ATTACHMENT
    // ; filename=a.txt" is an attachment, "inline; filename=attachment" is not. A download needs
    // an address on the computer or one of its Things and a view that offers downloads; without
    // these the response is allowed, even when the view cannot show its type. The exchange address
    // is recognised whatever its query, but only in the main frame.
    const std::vector<Row> rows = {
        {"the exchange failure page", true, "https://pc.example/_system/device/web-session?x=1", std::nullopt, true,
         false, WebPolicyAnswer::cancel, true},
        {"the exchange address in a frame", false, "https://pc.example/_system/device/web-session", std::nullopt, true,
         true, WebPolicyAnswer::allow, false},
        {"an attachment from the computer", true, "https://pc.example/f", " ATTACHMENT ; filename=a.txt", true, true,
         WebPolicyAnswer::download, false},
        {"an attachment from a thing", false, "https://lamp.pc.example/f", "attachment", true, true,
         WebPolicyAnswer::download, false},
        {"an attachment where downloads are not offered", true, "https://pc.example/f", "attachment", true, false,
         WebPolicyAnswer::allow, false},
        {"an attachment from another site", false, "https://else.example/f", "attachment", true, true,
         WebPolicyAnswer::allow, false},
        {"inline content", true, "https://pc.example/f", "inline; filename=attachment", true, true,
         WebPolicyAnswer::allow, false},
        {"a type the view cannot show from the computer", true, "https://pc.example/f.bin", std::nullopt, false, true,
         WebPolicyAnswer::download, false},
        {"a type the view cannot show from another site", true, "https://else.example/f.bin", std::nullopt, false,
         true, WebPolicyAnswer::allow, false},
        {"a response without an address", true, std::nullopt, "attachment", false, true, WebPolicyAnswer::allow,
         false},
    };
    // One const object serves all rows, since judging a response reads no memory of earlier rows
    // and leaves none behind.
    const WebViewNavigationDecisions decisions;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WebNavigationResponse response;
        response.isMainFrame = row.isMainFrame;
        if (row.address) {
            response.url = url(*row.address);
        }
        response.contentDisposition = row.contentDisposition;
        response.canShowMimeType = row.canShow;
        auto surroundings = view();
        surroundings.offersDownloads = row.offersDownloads;
        const auto outcome = decisions.decideResponse(response, surroundings);
        EXPECT_EQ(outcome.answer, row.answer);
        // Checked in every row, so an ordinary cancel, allow or download cannot be taken for the
        // exchange page having been shown.
        EXPECT_EQ(outcome.exchangePageShown, row.exchangePageShown);
    }
}

}  // namespace
