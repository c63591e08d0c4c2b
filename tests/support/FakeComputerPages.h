#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tests/support/FakeAnswer.h"
#include "tests/support/FakeForeignSite.h"
#include "tests/support/FakeWebSessions.h"

namespace velmora {

class FakeComputer;

// The owner's web pages of the fake computer, behind its session cookie. The
// computer makes one and serves these routes (names for enqueue/requests):
//
//   "redeem"      GET "/_system/device/web-session" (the redeem address the
//                 "web-session" endpoint names). With exactly one exchange
//                 cookie whose value is the verifier of an accepted,
//                 unexpired, unused challenge: 303 to that request's
//                 destination (a path, so the client's host and the
//                 fragment stay), setting the session cookie and clearing
//                 the exchange cookie; the challenge is spent. Otherwise an
//                 HTML failure page on the exchange address itself, no
//                 redirect: 400 without (or with several) exchange
//                 cookies, 403 for an unknown, used or expired verifier.
//   "home"        GET "/": title "Home", the computer's name in
//                 <h1 id="computer">.
//   "frames"      GET "/pages/frames": <iframe id="foreign-https"> of the
//                 foreign site's "/frame" and <iframe id="foreign-http"> of
//                 its plain-http listener.
//   "links"       GET "/pages/links": <a id="foreign"> to the foreign site's
//                 "/page" (same window), <a id="blank" target="_blank"> to
//                 "/pages/blank-target", <a id="logout"> to the control
//                 origin's "/logout", <a id="attachment"> to
//                 "/files/report.pdf".
//   "pictured"    GET "/pages/pictured": title and <h1 id="title">
//                 "pictured", and <img id="picture"> of "/images/dot.gif".
//   "image"       GET "/images/dot.gif": imageAnswer(), a GIF of one pixel.
//   "page"        GET "/pages/<name>" (name of [A-Za-z0-9._~-]): title and
//                 <h1 id="title"> = name.
//   "attachment"  GET "/files/report.pdf": 200 "application/pdf",
//                 "Content-Disposition: attachment; filename="report.pdf"",
//                 body attachmentBytes().
//   "form"        GET "/forms/<name>" (name as for "page"): title <name>, a
//                 <form id="form" method="post"> with <input id="text"
//                 name="text"> and <button id="send">, its action the query's
//                 "to" (an address) or else this same path, its target the
//                 query's "target" when there is one.
//   "formAnswer"  POST "/forms/<name>": title "answered <text>" (the form's
//                 "text" field) and an empty <input id="text">.
//   "beacon"      POST "/beacons/left", needing no session: 204. Pages of
//                 "form" and "formAnswer" send their title there as they
//                 are left (pagehide).
//   "agent"       HEAD or GET "/__velmora_home/agent": 200 by default; script
//                 other answers with enqueue()/setDefault().
//   "thing"       GET "/things/<name>" on a Thing's host (one label below the
//                 computer's, e.g. "a1.computer.example.test"): title and
//                 <h1 id="title"> = name. A Thing keeps its own sign-in, so
//                 no session cookie is needed; on any other host 404.
//
// Every route but "redeem", "thing" and "beacon" needs a live session cookie;
// without one the request is refused (taking no scripted answer) with 302 to
// the control origin's "/computer-login?return_to=<percent-encoded path and query>".
class FakeComputerPages {
public:
    static constexpr const char* redeemEndpoint = "redeem";
    static constexpr const char* homeEndpoint = "home";
    static constexpr const char* framesEndpoint = "frames";
    static constexpr const char* linksEndpoint = "links";
    static constexpr const char* picturedEndpoint = "pictured";
    static constexpr const char* imageEndpoint = "image";
    static constexpr const char* pageEndpoint = "page";
    static constexpr const char* attachmentEndpoint = "attachment";
    static constexpr const char* agentEndpoint = "agent";
    static constexpr const char* thingEndpoint = "thing";
    static constexpr const char* formEndpoint = "form";
    static constexpr const char* formAnswerEndpoint = "formAnswer";
    static constexpr const char* beaconEndpoint = "beacon";
    static constexpr const char* agentPath = "/__velmora_home/agent";
    static constexpr const char* attachmentPath = "/files/report.pdf";
    static constexpr const char* picturedPath = "/pages/pictured";
    static constexpr const char* imagePath = "/images/dot.gif";

    // Registers the routes on `computer`, which outlives this object.
    FakeComputerPages(FakeComputer& computer, std::shared_ptr<FakeWebSessions> sessions);
    ~FakeComputerPages();
    FakeComputerPages(const FakeComputerPages&) = delete;
    FakeComputerPages& operator=(const FakeComputerPages&) = delete;

    // The answer "redeem" gives by default, with its effect on the sessions.
    FakeAnswer redeem(const RecordedRequest& request);
    // Started at first use.
    FakeForeignSite& foreignSite();

    static const std::string& attachmentBytes();
    // What "image" answers by default; for scripted answers that hold it back.
    static FakeAnswer imageAnswer();

private:
    FakeAnswer loginRedirect(const RecordedRequest& request) const;
    bool hasLiveSession(const RecordedRequest& request) const;
    // A "Host" header naming a Thing: one label below the computer's host.
    bool isThingHost(const std::string& hostHeader) const;

    FakeComputer& computer_;
    std::shared_ptr<FakeWebSessions> sessions_;
    std::mutex foreignMutex_;
    std::unique_ptr<FakeForeignSite> foreignSite_;
};

}  // namespace velmora
