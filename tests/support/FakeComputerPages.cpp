/*
 * Serves the owner's web pages on the computer's own server: the constructor adds each page as an
 * endpoint whose check, where it has one, either lets the request through or returns the refusal
 * to send. All but the redeem, beacon and thing endpoints need a live session cookie and redirect
 * to the control origin's sign-in without one; redeeming the context cookie is what gives a
 * browser that session. Session state is shared with FakeComputer, so expiring sessions there
 * shuts these pages too. Several handlers point to this object, so it must outlive the server's
 * handling of requests.
 */
#include "tests/support/FakeComputerPages.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/FakeComputer.h"

namespace velmora {
namespace {

// Escapes the title but puts the content in as it is, so callers must escape whatever they take
// from a request or an option.
FakeAnswer page(int status, std::string_view title, const std::string& content) {
    return FakeAnswer::text(status,
                            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + FakeAnswer::htmlEscaped(title) +
                                "</title></head>\n<body>\n" + content + "</body></html>\n",
                            "text/html; charset=utf-8");
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Values of every cookie of that name the request carries, over all its
// "Cookie" headers.
std::vector<std::string> cookieValues(const RecordedRequest& request, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [header, value] : request.headers) {
        // Header names compare without regard to case. The length test comes first because
        // std::equal would otherwise read past the literal for a longer name and accept a mere
        // prefix such as "Co".
        if (header.size() != 6 || !std::equal(header.begin(), header.end(), "cookie", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            continue;
        std::string_view rest = value;
        // For the name a, "a=1; b=2; a=x=y" gives 1 and x=y: each round cuts at the next
        // semicolon, trims, and splits at the first equals sign only. A pair without an equals
        // sign is passed over, and the last pair ends the loop by emptying rest.
        while (!rest.empty()) {
            const auto semicolon = rest.find(';');
            const std::string_view pair = trimmed(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            const auto equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == name)
                values.emplace_back(pair.substr(equals + 1));
        }
    }
    return values;
}

std::string lastPathSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<std::string> fieldOf(const HeaderList& fields, std::string_view name) {
    for (const auto& [field, value] : fields)
        if (field == name) return value;
    return std::nullopt;
}

// Tells the computer, as the page goes, which page it was.
constexpr std::string_view leaveBeacon =
    "<script>addEventListener('pagehide', () => navigator.sendBeacon('/beacons/left', document.title));</script>\n";

}  // namespace

FakeComputerPages::FakeComputerPages(FakeComputer& computer, std::shared_ptr<FakeWebSessions> sessions)
    : computer_(computer), sessions_(std::move(sessions)) {
    // Used as a check, it returns nothing to let the endpoint answer and a redirect to stop it.
    // Each endpoint takes its own copy, but all of them point to this object.
    const auto sessionNeeded = [this](const RecordedRequest& request) -> std::optional<FakeAnswer> {
        if (hasLiveSession(request)) return std::nullopt;
        return loginRedirect(request);
    };

    computer_.addEndpoint({
        .name = redeemEndpoint,
        .pathPattern = std::string(WebSessionExchange::path),
        .methods = {"GET"},
        .check = nullptr,
        .respond = [this](const RecordedRequest& request) { return redeem(request); },
    });
    computer_.addEndpoint({
        .name = homeEndpoint,
        .pathPattern = "/",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [this](const RecordedRequest&) {
                const std::string name = FakeAnswer::htmlEscaped(computer_.options().statusHostname);
                return page(200, "Home",
                            "<h1 id=\"computer\">" + name + "</h1>\n<p>The pages of " + name +
                                ".</p>\n<a id=\"links\" href=\"/pages/links\">Links</a>\n"
                                "<a id=\"frames\" href=\"/pages/frames\">Frames</a>\n");
            },
    });
    computer_.addEndpoint({
        .name = framesEndpoint,
        .pathPattern = "/pages/frames",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [this](const RecordedRequest&) {
                FakeForeignSite& site = foreignSite();
                return page(200, "frames",
                            "<h1 id=\"title\">frames</h1>\n<iframe id=\"foreign-https\" src=\"" +
                                FakeAnswer::htmlEscaped(site.url("/frame")) + "\"></iframe>\n<iframe id=\"foreign-http\" src=\"" +
                                FakeAnswer::htmlEscaped(site.plain().url("/frame")) + "\"></iframe>\n");
            },
    });
    computer_.addEndpoint({
        .name = linksEndpoint,
        .pathPattern = "/pages/links",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [this](const RecordedRequest&) {
                FakeForeignSite& site = foreignSite();
                return page(200, "links",
                            "<h1 id=\"title\">links</h1>\n<a id=\"foreign\" href=\"" + FakeAnswer::htmlEscaped(site.url("/page")) +
                                "\">Elsewhere</a>\n"
                                "<a id=\"blank\" target=\"_blank\" href=\"/pages/blank-target\">New window</a>\n"
                                "<a id=\"logout\" href=\"" +
                                FakeAnswer::htmlEscaped(computer_.controlOrigin() + "/logout") +
                                "\">Sign out</a>\n"
                                "<a id=\"attachment\" href=\"" +
                                std::string(attachmentPath) + "\">Report</a>\n");
            },
    });
    computer_.addEndpoint({
        .name = picturedEndpoint,
        .pathPattern = picturedPath,
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [](const RecordedRequest&) {
                // The picture is a request of its own that needs the session too, so it loads only
                // if the browser sends the cookie for images as well.
                return page(200, "pictured",
                            "<h1 id=\"title\">pictured</h1>\n<img id=\"picture\" src=\"" + std::string(imagePath) +
                                "\" alt=\"A dot\">\n");
            },
    });
    computer_.addEndpoint({
        .name = imageEndpoint,
        .pathPattern = "/images/dot\\.gif",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond = [](const RecordedRequest&) { return imageAnswer(); },
    });
    // This pattern also fits /pages/frames and /pages/links, which are added before it. It gives
    // the links page's /pages/blank-target something to open, with the last path segment as title
    // and heading.
    computer_.addEndpoint({
        .name = pageEndpoint,
        .pathPattern = "/pages/[A-Za-z0-9._~-]+",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [](const RecordedRequest& request) {
                const std::string name = lastPathSegment(request.path);
                return page(200, name, "<h1 id=\"title\">" + FakeAnswer::htmlEscaped(name) + "</h1>\n");
            },
    });
    computer_.addEndpoint({
        .name = formEndpoint,
        .pathPattern = "/forms/[A-Za-z0-9._~-]+",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [](const RecordedRequest& request) {
                // /forms/a posts back to itself, where the POST endpoint with the same pattern
                // answers; /forms/a?to=/forms/b&target=_blank posts to /forms/b in a new window.
                // Without a target parameter the attribute is left out.
                const std::string action = fieldOf(request.queryParameters(), "to").value_or(request.path);
                const std::optional<std::string> target = fieldOf(request.queryParameters(), "target");
                return page(200, lastPathSegment(request.path),
                            "<form id=\"form\" method=\"post\" action=\"" + FakeAnswer::htmlEscaped(action) + "\"" +
                                (target ? " target=\"" + FakeAnswer::htmlEscaped(*target) + "\"" : std::string()) +
                                ">\n<input id=\"text\" name=\"text\">\n<button id=\"send\">Send</button>\n</form>\n" +
                                std::string(leaveBeacon));
            },
    });
    computer_.addEndpoint({
        .name = formAnswerEndpoint,
        .pathPattern = "/forms/[A-Za-z0-9._~-]+",
        .methods = {"POST"},
        .check = sessionNeeded,
        .respond =
            [](const RecordedRequest& request) {
                // The title carries the sent text, so the beacon of this page tells which answer
                // was left. It goes in unescaped because page() escapes titles; the body needs its
                // own escaping.
                const std::string sent = fieldOf(request.formFields(), "text").value_or("");
                return page(200, "answered " + sent,
                            "<p id=\"sent\">" + FakeAnswer::htmlEscaped(sent) + "</p>\n<input id=\"text\">\n" +
                                std::string(leaveBeacon));
            },
    });
    // Needs no session, so a page left after its session ended can still report itself. The path
    // must stay the one leaveBeacon sends to.
    computer_.addEndpoint({
        .name = beaconEndpoint,
        .pathPattern = "/beacons/left",
        .methods = {"POST"},
        .check = nullptr,
        .respond = [](const RecordedRequest&) { return FakeAnswer::empty(204); },
    });
    computer_.addEndpoint({
        .name = attachmentEndpoint,
        .pathPattern = "/files/report\\.pdf",
        .methods = {"GET"},
        .check = sessionNeeded,
        .respond =
            [](const RecordedRequest&) {
                return FakeAnswer::text(200, attachmentBytes(), "application/pdf")
                    .withHeader("Content-Disposition", "attachment; filename=\"report.pdf\"");
            },
    });
    computer_.addEndpoint({
        .name = agentEndpoint,
        .pathPattern = agentPath,
        .methods = {"HEAD", "GET"},
        .check = sessionNeeded,
        .respond = [](const RecordedRequest&) { return page(200, "Agent", "<h1 id=\"title\">Agent</h1>\n"); },
    });
    computer_.addEndpoint({
        .name = thingEndpoint,
        .pathPattern = "/things/[A-Za-z0-9._~-]+",
        .methods = {"GET"},
        .check = [this](const RecordedRequest& request) -> std::optional<FakeAnswer> {
            // Judged by host instead of session: on a name other than a one-label subdomain of the
            // computer the path does not exist, whatever cookies come with it.
            if (isThingHost(request.host)) return std::nullopt;
            return page(404, "Not found", "<h1>Not found</h1>\n");
        },
        .respond =
            [](const RecordedRequest& request) {
                const std::string name = lastPathSegment(request.path);
                return page(200, name, "<h1 id=\"title\">" + FakeAnswer::htmlEscaped(name) + "</h1>\n");
            },
    });
}

// With the host pc.test, "a.pc.test:8443" loses its port, ends in ".pc.test" and leaves the label
// "a", so it counts. "pc.test" is too short, ".pc.test" would leave no label, and "a.b.pc.test"
// leaves "a.b", whose dot rules it out. Without a colon the whole header is the host.
bool FakeComputerPages::isThingHost(const std::string& hostHeader) const {
    const std::string host = hostHeader.substr(0, hostHeader.rfind(':'));
    const std::string suffix = "." + computer_.options().host;
    if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
    const std::string label = host.substr(0, host.size() - suffix.size());
    return label.find('.') == std::string::npos;
}

FakeComputerPages::~FakeComputerPages() = default;

// The sv suffix keeps the literal's full length; built from a plain char pointer, the string would
// end at the NUL.
const std::string& FakeComputerPages::attachmentBytes() {
    using namespace std::string_view_literals;
    // A NUL and a high byte: the bytes must arrive exactly, not as text.
    static const std::string bytes(
        "%PDF-1.4\n% velmora test report\n\0\x01\x02\xff\n%%EOF\n"sv);
    return bytes;
}

// The literal is split before the D because a hex escape takes in every hex digit that follows, so
// \x02D would be read as one number.
FakeAnswer FakeComputerPages::imageAnswer() {
    using namespace std::string_view_literals;
    // A transparent GIF of one pixel.
    static const std::string bytes(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;"sv);
    return FakeAnswer::text(200, bytes, "image/gif");
}

// The lock keeps two server threads from each starting a site. The site is never replaced, so the
// reference stays good until this object is destroyed.
FakeForeignSite& FakeComputerPages::foreignSite() {
    std::lock_guard lock(foreignMutex_);
    if (!foreignSite_) foreignSite_ = std::make_unique<FakeForeignSite>();
    return *foreignSite_;
}

// One live value is enough: an expired cookie sent beside a current one does not lock the request
// out.
bool FakeComputerPages::hasLiveSession(const RecordedRequest& request) const {
    for (const auto& value : cookieValues(request, WebSessionExchange::sessionCookieName))
        if (sessions_->isLive(value)) return true;
    return false;
}

// The whole target, query included, is encoded so that its own & and = stay inside return_to;
// no-store keeps the redirect from being reused after sign-in.
FakeAnswer FakeComputerPages::loginRedirect(const RecordedRequest& request) const {
    return FakeAnswer::text(302, "<html><body>Sign in first.</body></html>", "text/html")
        .withHeader("Location",
                    computer_.controlOrigin() + "/computer-login?return_to=" + percentEncode(request.target))
        .withHeader("Cache-Control", "no-store");
}

FakeAnswer FakeComputerPages::redeem(const RecordedRequest& request) {
    const auto verifiers = cookieValues(request, WebSessionExchange::contextCookieName);
    // No cookie, or several of that name, is refused before sessions_ is asked, so such a request
    // spends no exchange.
    if (verifiers.size() != 1)
        return page(400, "Cannot open this page", "<p id=\"refused\">This link has no usable sign-in.</p>\n");
    const auto redemption = sessions_->redeem(verifiers.front());
    if (!redemption)
        return page(403, "Cannot open this page", "<p id=\"refused\">This link has expired or was used.</p>\n");

    const std::string session(WebSessionExchange::sessionCookieName);
    const std::string exchange(WebSessionExchange::contextCookieName);
    // 303 makes the browser fetch the destination with GET. The first cookie opens the session;
    // the second deletes the context cookie with Max-Age=0, as its exchange is now spent.
    return FakeAnswer::text(303, "", "text/html")
        .withHeader("Location", redemption->destination)
        .withHeader("Set-Cookie", session + "=" + redemption->sessionCookie + "; Path=/; Secure; HttpOnly; SameSite=Lax")
        .withHeader("Set-Cookie", exchange + "=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax")
        .withHeader("Cache-Control", "no-store");
}

}  // namespace velmora
