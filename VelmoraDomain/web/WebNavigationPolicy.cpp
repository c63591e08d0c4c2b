/*
 * Classifies addresses by comparing their origin with the owner and control origins, then by path
 * where the origin alone does not settle it. The decision method runs its tests from general to
 * specific and the first match wins, so their order is part of the behaviour. Paths and queries
 * that lead to a reopened session pass through WebSessionExchange::destination before they leave
 * here. The page and download tests share the same origin helpers, so a change to what counts as a
 * thing origin reaches navigation and downloads alike.
 */
#include "VelmoraDomain/web/WebNavigationPolicy.h"

#include <cstdlib>

#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

namespace {

constexpr std::string_view appNonceName = "__velmora_app_nonce";
constexpr std::string_view agentPath = "__velmora_home/agent";

bool isLabelByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reserved names of the computer's own hosts (app1, app2024 ...).
bool isNumberedAppLabel(std::string_view label) {
    // Four characters means at least one digit after "app": "app1" is reserved, while "app" and
    // "app1x" are not.
    if (label.size() < 4 || !label.starts_with("app")) return false;
    for (char c : label.substr(3)) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// The path as the platform reads it: percent-decoded, one trailing "/" dropped.
std::optional<std::string> plainPath(const Url& url) {
    std::optional<std::string> decoded = percentDecode(url.path());
    if (!decoded) return std::nullopt;
    // "/logout/" becomes "/logout", but "/" stays. A path that cannot be decoded yields nothing,
    // which equals none of the paths it is compared with.
    if (decoded->size() > 1 && decoded->ends_with('/')) decoded->pop_back();
    return decoded;
}

bool hasEmptyOrRootPath(const Url& url) {
    return url.path().empty() || url.path() == "/";
}

// Row "computer-login": the sanitised "return_to" of the query, if any.
std::optional<std::string> returnDestination(const Url& url) {
    // The first "return_to" decides and later ones are ignored. Without a value it counts as
    // absent; with an unacceptable one the sanitiser answers "/".
    for (const UrlQueryItem& item : url.queryItems()) {
        if (item.name != "return_to") continue;
        if (!item.value) return std::nullopt;
        return WebSessionExchange::destination(*item.value);
    }
    return std::nullopt;
}

// Row "shared host": the path and the query without the one-time nonce, or
// nothing when the address carries no nonce.
std::optional<std::string> nonceFreeDestination(const Url& url) {
    if (!url.query()) return std::nullopt;
    bool carriesNonce = false;
    std::string remaining;
    std::string_view rest = *url.query();
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        // The name is compared as written, without percent-decoding, and a bare name without "="
        // counts too. "a=1&__velmora_app_nonce=x&b=2" leaves "a=1&b=2".
        const std::string_view name = item.substr(0, item.find('='));
        if (name == appNonceName) {
            carriesNonce = true;
        } else if (!item.empty()) {
            if (!remaining.empty()) remaining += '&';
            remaining += item;
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    if (!carriesNonce) return std::nullopt;
    std::string destination = url.path();
    if (!remaining.empty()) destination += "?" + remaining;
    return WebSessionExchange::destination(destination);
}

}  // namespace

// Splits at both slashes and unescapes only dots, once: "%2E%2e" becomes ".." and matches, while
// "%252e" and "..." do not.
bool holdsDotSegment(std::string_view encodedPath) {
    std::size_t start = 0;
    while (start <= encodedPath.size()) {
        std::size_t end = encodedPath.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = encodedPath.size();
        std::string segment(encodedPath.substr(start, end - start));
        // "%2e" and "%2E" are read as "." by the web engine.
        for (std::size_t at = segment.find('%'); at != std::string::npos; at = segment.find('%', at + 1)) {
            // The length test comes first so that a "%" near the end of the segment does not cause
            // a read past it.
            if (segment.size() - at >= 3 && segment[at + 1] == '2' && (segment[at + 2] == 'e' || segment[at + 2] == 'E')) {
                segment.replace(at, 3, ".");
            }
        }
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

WebNavigationDecision WebNavigationPolicy::decision(const Url& url, bool isMainFrame,
                                                    const std::optional<WebOrigin>& source) const {
    if (url.scheme() == "about") return WebNavigationDecision::allow();
    const std::optional<WebOrigin> origin = WebOrigin::fromURL(url);
    if (!origin) return WebNavigationDecision::cancel();
    // Frames inside a page are settled here: they load over https or not at all, and never reopen
    // the session, sign out or leave the web view.
    if (!isMainFrame) {
        return origin->scheme() == "https" ? WebNavigationDecision::allow() : WebNavigationDecision::cancel();
    }
    if (*origin == ownerOrigin_ || isThingOrigin(*origin)) return WebNavigationDecision::allow();

    // Without a control origin this is false, which switches off both the login and the logout
    // rule.
    const bool onControlOrigin = controlOrigin_ && *origin == *controlOrigin_;
    const std::optional<std::string> path = plainPath(url);
    if (onControlOrigin && path == "/computer-login") {
        return WebNavigationDecision::reopenSession(returnDestination(url));
    }
    if (origin->scheme() == "https" && origin->host() == "shared." + ownerOrigin_.host() &&
        origin->port() == ownerOrigin_.port()) {
        // A shared address without the nonce falls through and ends up opened externally.
        if (std::optional<std::string> destination = nonceFreeDestination(url)) {
            return WebNavigationDecision::reopenSession(std::move(destination));
        }
    }
    // Sign-out counts only when the page shown is on the owner origin; an absent source does not
    // match.
    if (onControlOrigin && path == "/logout" && source == ownerOrigin_) return WebNavigationDecision::signOut();
    return WebNavigationDecision::openExternally();
}

bool WebNavigationPolicy::isThingOrigin(const WebOrigin& origin) const {
    if (origin.scheme() != "https" || ownerOrigin_.scheme() != "https" || origin.port() != ownerOrigin_.port()) {
        return false;
    }
    const std::string suffix = "." + ownerOrigin_.host();
    const std::string_view host = origin.host();
    // Requiring a host longer than the suffix guarantees a non-empty label, which front() and
    // back() below depend on. With owner "me.example", "notes.me.example" gives "notes";
    // "a.b.me.example" gives "a.b", whose dot fails the byte test.
    if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
    const std::string_view label = host.substr(0, host.size() - suffix.size());
    if (label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        if (!isLabelByte(c)) return false;
    }
    // Excluding "shared" also matters to decision(), which allows thing origins before it reaches
    // the nonce rule for the shared host.
    if (label == "public" || label == "shared" || label == "www") return false;
    return !isNumberedAppLabel(label);
}

bool WebNavigationPolicy::isComputerOrigin(const WebOrigin& origin) const {
    return origin == ownerOrigin_ || isThingOrigin(origin);
}

// The query is not looked at, so "/?a=1" on the owner origin is still Home.
bool WebNavigationPolicy::isHome(const std::optional<Url>& url) const {
    if (!url) return true;
    return WebOrigin::fromURL(*url) == ownerOrigin_ && hasEmptyOrRootPath(*url);
}

Url WebNavigationPolicy::agentPage() const {
    const std::optional<Url> page = ownerOrigin_.url().resolve(agentPath);
    // A fixed relative path always resolves against an origin's root.
    if (!page) std::abort();
    return *page;
}

bool WebNavigationPolicy::isAgentPage(const Url& url) const {
    return WebOrigin::fromURL(url) == ownerOrigin_ && url.path() == agentPage().path();
}

bool WebNavigationPolicy::isSystemPage(const Url& url) const {
    if (WebOrigin::fromURL(url) != ownerOrigin_) return false;
    const std::string& path = url.path();
    // The slash in the prefix keeps "/_systemx" out, and the dot test refuses "/_system/../x",
    // which would load as "/x".
    return (path == "/_system" || path.starts_with("/_system/")) && !holdsDotSegment(path);
}

bool WebNavigationPolicy::allowsDownload(const Url& url) const {
    std::optional<Url> judged = url;
    if (url.scheme() == "blob") {
        // Only the wrapped address counts; a blob inside a blob has no origin.
        judged = Url::parse(std::string_view(url.text()).substr(5));
        if (!judged) return false;
    }
    const std::optional<WebOrigin> origin = WebOrigin::fromURL(*judged);
    return origin && isComputerOrigin(*origin);
}

}  // namespace velmora
