/*
 * Exercises the browser-facing side of a fake computer over real HTTPS: trading a ticket for a
 * session cookie, showing pages behind that cookie, and sending visitors without one to sign in.
 * The main path is a POST that stores a challenge, a GET that redeems it with the matching
 * verifier in a cookie, and then page requests that carry the session cookie from that redemption.
 * Tests that are not about redemption issue a session directly on the computer. Each test builds
 * its own computer, so recorded requests, queued answers and sessions start fresh and exact counts
 * can be asserted.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/base/Url.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFetch.h"

namespace velmora {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

using Answer = TestFetch::Answer;

// One request as a browser on the computer's own name would make it: no
// redirect followed, only the test CA trusted, the cookies given sent.
Answer get(const FakeHttpsServer& server, const std::string& pathAndQuery, const std::string& cookie = {},
           const std::string& method = "GET") {
    // The URL carries the server's test name and the resolve entry tells curl where that name
    // lives, so no DNS is needed and the certificate is still checked against the real name.
    // Taking the base server type lets the same helper ask the computer, the control origin and
    // the foreign site.
    TestFetch request;
    request.url = server.url(pathAndQuery);
    request.method = method;
    request.resolve = {server.resolveEntry()};
    request.cookie = cookie;
    return request.perform();
}

// The ticket request as the owner session sends it.
Answer askForWebSession(const FakeComputer& computer, const std::string& token, const std::string& challenge,
                        const std::string& destination) {
    TestFetch request;
    request.url = computer.endpointURL(FakeComputer::webSessionEndpoint);
    request.method = "POST";
    request.headers = {"Accept: application/json", "Authorization: Bearer " + token,
                       "Content-Type: application/x-www-form-urlencoded"};
    // The destination is percent-encoded because it can hold its own "?", "=" and "&", which would
    // otherwise be read as parts of this form. The challenge goes in as it is, since an S256
    // challenge is base64url and has no character that needs encoding.
    request.body = "context_challenge=" + challenge + "&destination=" + percentEncode(destination);
    request.resolve = {computer.resolveEntry()};
    return request.perform();
}

// Kept as std::string so the tests can join them with + to literals when they build or compare
// cookies.
const std::string exchangeCookie = FakeComputer::contextCookieName;
const std::string sessionCookie = FakeComputer::sessionCookieName;

// "name=value" of the session cookie a redemption set.
std::string sessionFrom(const Answer& redeemed) {
    // A redemption sets two cookies, so all Set-Cookie headers are searched. The "=" in the prefix
    // keeps a longer name that merely begins alike from matching. Cutting at the first ";" drops
    // the attributes, which a browser does not send back. With no match the result is empty, the
    // same value get() takes for no cookie.
    for (const auto& setCookie : redeemed.all("Set-Cookie"))
        if (setCookie.rfind(sessionCookie + "=", 0) == 0) return setCookie.substr(0, setCookie.find(';'));
    return {};
}

// Walks the whole exchange. The ticket request reveals only the hash of the verifier, and the
// later redemption shows the verifier itself, which ties both requests to the same client.
TEST(FakeComputerPages, RedeemsAnAcceptedChallengeOnceIntoASession) {
    FakeComputer computer;
    // 32 random bytes become 43 base64url characters, which together with the prefix need no
    // quoting inside a cookie.
    const std::string verifier = "verifier-" + base64UrlEncode(secureRandomBytes(32));
    Answer ticket = askForWebSession(computer, computer.issueTokens().accessToken, s256Challenge(verifier),
                                     "/pages/notes?x=1");
    // Asserted rather than expected, because without a granted ticket nothing below has a meaning;
    // the body is printed to show why it was refused.
    ASSERT_EQ(ticket.status, 200) << ticket.body;
    ASSERT_THAT(ticket.body, HasSubstr("\"redeem_uri\":\"" + computer.redeemURL() + "\""));

    // The raw verifier travels in the exchange cookie, and the address itself carries no secret.
    // The computer has to hash the value to find the challenge stored by the POST.
    Answer redeemed = get(computer, "/_system/device/web-session", exchangeCookie + "=" + verifier);

    ASSERT_EQ(redeemed.code, CURLE_OK) << curl_easy_strerror(redeemed.code);
    EXPECT_EQ(redeemed.status, 303);
    EXPECT_EQ(redeemed.header("Location"), "/pages/notes?x=1");
    // Order matters to the checks below: the new session comes first, then the exchange cookie is
    // cleared with an empty value and Max-Age=0. The size is asserted before either entry is
    // indexed.
    const auto setCookies = redeemed.all("Set-Cookie");
    ASSERT_EQ(setCookies.size(), 2u);
    EXPECT_THAT(setCookies[0], AllOf(testing::StartsWith(sessionCookie + "="),
                                     testing::EndsWith("; Path=/; Secure; HttpOnly; SameSite=Lax")));
    EXPECT_EQ(setCookies[1], exchangeCookie + "=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax");
    // The ticket POST and the redemption GET are recorded under separate endpoints, so each count
    // is one here even though the computer has seen two requests.
    ASSERT_EQ(computer.requests(FakeComputer::redeemEndpoint).size(), 1u);
    EXPECT_EQ(computer.requests(FakeComputer::redeemEndpoint)[0].method, "GET");
    EXPECT_EQ(computer.requests(FakeComputer::webSessionEndpoint).size(), 1u);

    // Only the session cookie is sent now, which shows that it alone opens the page the redirect
    // pointed to.
    Answer shown = get(computer, "/pages/notes?x=1", sessionFrom(redeemed));
    EXPECT_EQ(shown.status, 200);
    EXPECT_THAT(shown.body, HasSubstr("<title>notes</title>"));

    // The first redemption used up the exchange, so the same verifier gets 403 instead of another
    // 303, and no second session is handed out.
    Answer again = get(computer, "/_system/device/web-session", exchangeCookie + "=" + verifier);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.all("Set-Cookie"), std::vector<std::string>());
}

TEST(FakeComputerPages, RefusesEveryOtherRedemptionWithAPageOnTheExchangeAddress) {
    // The cookie is a function and not a string because it depends on the computer and the
    // verifier that the loop makes anew for each case.
    struct Case {
        const char* name;
        std::function<std::string(FakeComputer&, const std::string& verifier)> cookie;
        long status;
    };
    // The status tells two kinds of refusal apart. It is 400 when the request does not carry
    // exactly one exchange cookie, and 403 when it carries one that matches no live exchange.
    const std::vector<Case> cases = {
        {"no cookie", [](FakeComputer&, const std::string&) { return std::string(); }, 400},
        {"session cookie only",
         [](FakeComputer& computer, const std::string&) { return sessionCookie + "=" + computer.issueWebSession(); },
         400},
        {"two exchange cookies",
         [](FakeComputer&, const std::string& verifier) {
             // Both copies hold the right verifier, so the refusal can come only from there being
             // two of them.
             return exchangeCookie + "=" + verifier + "; " + exchangeCookie + "=" + verifier;
         },
         400},
        {"wrong verifier", [](FakeComputer&, const std::string& verifier) { return exchangeCookie + "=x" + verifier; },
         403},
        {"expired",
         [](FakeComputer& computer, const std::string& verifier) {
             // This runs while the cookie is being built, after the exchange was added and before
             // the request goes out, so a correct verifier meets an exchange that has just
             // expired.
             computer.expireWebSessionExchanges();
             return exchangeCookie + "=" + verifier;
         },
         403},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new computer for each case makes entry 0 of the recorded redemptions the one this case
        // sent.
        FakeComputer computer;
        const std::string verifier = base64UrlEncode(secureRandomBytes(32));
        // Stores the exchange directly, without the ticket POST. It is valid, so a refusal is due
        // to the cookie or the expiry of the case and not to a missing exchange.
        computer.addWebSessionExchange(s256Challenge(verifier), "/pages/a");

        Answer refused = get(computer, "/_system/device/web-session", testCase.cookie(computer, verifier));

        EXPECT_EQ(refused.status, testCase.status);
        // No redirect, no cookie and an HTML body together mean that the browser stays on the
        // exchange address and is shown a page there.
        EXPECT_EQ(refused.header("Location"), std::nullopt);
        EXPECT_THAT(refused.all("Set-Cookie"), IsEmpty());
        EXPECT_THAT(refused.header("Content-Type").value_or(""), testing::StartsWith("text/html"));
        EXPECT_EQ(computer.requests(FakeComputer::redeemEndpoint).at(0).answeredStatus, testCase.status);
    }
}

TEST(FakeComputerPages, ExchangeOutlivingItsLifetimeIsRefused) {
    FakeComputer::Options options;
    // With a lifetime of zero the exchange is already over when the request arrives, so expiry by
    // the clock is tested without calling expireWebSessionExchanges(). The verifier "v" does match
    // the stored challenge.
    options.webSessionLifetime = 0;
    FakeComputer computer(options);
    computer.addWebSessionExchange(s256Challenge("v"), "/");

    EXPECT_EQ(get(computer, "/_system/device/web-session", exchangeCookie + "=v").status, 403);
}

TEST(FakeComputerPages, PagesWithoutALiveSessionGoToTheComputerSignIn) {
    FakeControlOrigin control;
    FakeComputer::Options options;
    // The computer needs the control origin when it is built, since the redirects checked below
    // must point at this very server and its port.
    options.controlOrigin = control.origin();
    FakeComputer computer(options);
    // A cookie that was once valid and then expired takes a different path from one that never
    // existed; the cases below use both, and no cookie at all.
    const std::string expired = sessionCookie + "=" + computer.issueWebSession();
    computer.expireWebSessions();
    // Left in the queue on purpose: if the refused HEAD probe below took it, that probe would
    // answer 404 and the pending count would drop to 0.
    computer.enqueue(FakeComputer::agentEndpoint, FakeAnswer::empty(404));

    struct Case {
        std::string method;
        std::string target;
        std::string cookie;
    };
    for (const Case& request : {Case{"GET", "/", ""}, Case{"GET", "/pages/a-b?x=1&y=%2F", expired},
                                Case{"HEAD", "/__velmora_home/agent", ""}, Case{"GET", "/files/report.pdf", expired},
                                Case{"GET", "/pages/links", sessionCookie + "=made-up"}}) {
        SCOPED_TRACE(request.target);
        Answer answer = get(computer, request.target, request.cookie, request.method);
        EXPECT_EQ(answer.status, 302);
        // The whole target is encoded as one value. In "/pages/a-b?x=1&y=%2F" the "&" becomes %26
        // and the "%2F" becomes %252F, so decoding return_to once gives back the exact target with
        // its own escapes intact.
        EXPECT_EQ(answer.header("Location"),
                  control.url("/computer-login?return_to=" + percentEncode(request.target)));
    }
    // A refused probe takes no scripted answer.
    EXPECT_EQ(computer.pendingAnswers(FakeComputer::agentEndpoint), 1u);

    Answer login = get(control, "/computer-login?return_to=" + percentEncode("/pages/a-b?x=1"));
    EXPECT_EQ(login.status, 200);
    ASSERT_EQ(control.requests(FakeControlOrigin::computerLoginEndpoint).size(), 1u);
    // The recorded parameters are decoded, so the value compares equal to the plain path, and its
    // inner "?x=1" has not split off into a parameter of its own.
    EXPECT_THAT(control.requests(FakeControlOrigin::computerLoginEndpoint)[0].queryParameters(),
                ElementsAre(Pair("return_to", "/pages/a-b?x=1")));
    // The sign-in page insists on return_to; another parameter name in its place gives 400.
    EXPECT_EQ(get(control, "/computer-login?next=/").status, 400);
    EXPECT_EQ(get(control, "/logout").status, 200);
    EXPECT_EQ(control.requestCount(FakeControlOrigin::logoutEndpoint), 1u);
}

TEST(FakeComputerPages, AgentPageAnswersAsScripted) {
    FakeComputer computer;
    const std::string session = sessionCookie + "=" + computer.issueWebSession();
    // Answers are taken from the front of the queue, one for each accepted request. Once the three
    // are gone the page falls back to its normal 200, which is why four probes give 404, 500, 302,
    // 200.
    computer.enqueue(FakeComputer::agentEndpoint, FakeAnswer::empty(404));
    computer.enqueue(FakeComputer::agentEndpoint, FakeAnswer::empty(500));
    computer.enqueue(FakeComputer::agentEndpoint, FakeComputer::fault(FakeComputer::Fault::redirect));

    std::vector<long> statuses;
    // The session is live, so the 302 among these answers is the scripted redirect and not the one
    // to the sign-in.
    for (int i = 0; i < 4; ++i) statuses.push_back(get(computer, "/__velmora_home/agent", session, "HEAD").status);

    EXPECT_THAT(statuses, ElementsAre(404, 500, 302, 200));
    const auto probes = computer.requests(FakeComputer::agentEndpoint);
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0].method, "HEAD");
    EXPECT_EQ(probes[0].header("Cookie"), session);
    // The queue is empty by now, so a GET also gets the normal page.
    EXPECT_EQ(get(computer, "/__velmora_home/agent", session).status, 200);
}

TEST(FakeComputerPages, PagesFrameAndLinkTheForeignSiteAndServeTheAttachment) {
    FakeComputer computer;
    const std::string session = sessionCookie + "=" + computer.issueWebSession();
    // A reference to the site the computer itself holds, so the counts read below are those of the
    // same site its pages link to.
    FakeForeignSite& site = computer.foreignSite();

    Answer home = get(computer, "/", session);
    EXPECT_THAT(home.body, AllOf(HasSubstr("<title>Home</title>"), HasSubstr("computer.example.test")));
    Answer frames = get(computer, "/pages/frames", session);
    // The two frames point to the same path over HTTPS and over plain HTTP, each with its own
    // origin.
    EXPECT_THAT(frames.body, AllOf(HasSubstr("id=\"foreign-https\" src=\"" + site.url("/frame") + "\""),
                                   HasSubstr("id=\"foreign-http\" src=\"" + site.plain().url("/frame") + "\"")));
    Answer links = get(computer, "/pages/links", session);
    EXPECT_THAT(links.body, AllOf(HasSubstr("id=\"foreign\" href=\"" + site.url("/page") + "\""),
                                  HasSubstr("id=\"blank\" target=\"_blank\" href=\"/pages/blank-target\""),
                                  HasSubstr("id=\"logout\" href=\"" + computer.controlOrigin() + "/logout\""),
                                  HasSubstr("id=\"attachment\" href=\"/files/report.pdf\"")));
    // curl fetches the markup without loading frames or following links, so the foreign site has
    // seen nothing yet. This fixes the starting point for the counts at the end.
    EXPECT_EQ(site.totalRequests(), 0u);

    Answer report = get(computer, "/files/report.pdf", session);
    EXPECT_EQ(report.status, 200);
    EXPECT_EQ(report.header("Content-Disposition"), "attachment; filename=\"report.pdf\"");
    EXPECT_EQ(report.body, FakeComputer::attachmentBytes());

    // Both sides of the foreign site serve and record.
    EXPECT_EQ(get(site, "/frame").status, 200);
    EXPECT_EQ(site.requestCount(FakeForeignSite::frameEndpoint), 1u);
    // Built by hand because the plain side is asked without a resolve entry, unlike what get()
    // does.
    TestFetch plain;
    plain.url = site.plain().url("/frame?x=1");
    EXPECT_EQ(plain.perform().code, CURLE_OK);
    ASSERT_EQ(site.plain().requests().size(), 1u);
    EXPECT_EQ(site.plain().requests()[0].target, "/frame?x=1");
    // One request over HTTPS and one over plain HTTP: the total covers both sides.
    EXPECT_EQ(site.totalRequests(), 2u);
}

TEST(FakeComputerPages, ServesAThingsPagesOnlyOnAThingsHostWithoutTheSession) {
    FakeComputer computer;
    // The host goes into both the URL and the resolve entry while port and path stay fixed, so the
    // two requests below differ in host name only. Neither sends a cookie.
    const auto onHost = [&](const std::string& host) {
        TestFetch request;
        request.url = "https://" + host + ":" + std::to_string(computer.port()) + "/things/one";
        request.resolve = {computer.resolveEntry(host)};
        return request.perform();
    };

    const Answer thing = onHost("a1." + computer.host());
    EXPECT_EQ(thing.status, 200);
    EXPECT_THAT(thing.body, HasSubstr("<title>one</title>"));
    // The same path on the computer's own name is 404 and not a redirect to the sign-in, so it is
    // refused for its host before a missing session matters.
    EXPECT_EQ(onHost(computer.host()).status, 404);
}

}  // namespace
}  // namespace velmora
