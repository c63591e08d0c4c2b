/*
 * Sorts the addresses a sign-in sheet meets into those it loads, refuses or takes as its end. The
 * callback's test comes first, and what it leaves must be https with a host or one of two empty
 * frame addresses.
 */
#include "VelmoraApp/webview/core/WebAuthenticationRules.h"

#include <algorithm>
#include <cctype>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

namespace {

std::string lowerCased(std::string_view text) {
    std::string out(text);
    // Bytes pass as unsigned char because `std::tolower` is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isHttpsWithHost(const Url& url) {
    return url.scheme() == "https" && url.host().has_value();
}

}  // namespace

// The path is compared with a decoded one, so pass it decoded: "/a b" matches an address with
// "/a%20b".
WebAuthenticationCallback WebAuthenticationCallback::https(std::string host, std::string path) {
    return WebAuthenticationCallback("https", lowerCased(host), std::move(path));
}

WebAuthenticationCallback WebAuthenticationCallback::customScheme(std::string scheme) {
    return WebAuthenticationCallback(lowerCased(scheme), {}, {});
}

bool WebAuthenticationCallback::matches(std::string_view address) const {
    // An empty host marks a custom scheme: whatever follows the colon is ignored. An empty scheme
    // must match nothing, since `addressScheme` also returns empty for text that has none.
    if (host_.empty()) {
        return !scheme_.empty() && addressScheme(address) == scheme_;
    }
    const auto url = Url::parse(address);
    if (!url || !isHttpsWithHost(*url) || *url->host() != host_) {
        return false;
    }
    // Compared decoded, so that no spelling of the callback path is fetched.
    const auto path = percentDecode(url->path());
    return path && *path == path_;
}

SheetNavigation decideSheetNavigation(const WebAuthenticationCallback& callback, std::string_view address) {
    // Asked before the https test, which an https callback would pass too and so be loaded.
    if (callback.matches(address)) {
        return SheetNavigation::finish;
    }
    // Frames that pages create empty fetch nothing.
    if (const auto lower = lowerCased(address); lower == "about:blank" || lower == "about:srcdoc") {
        return SheetNavigation::load;
    }
    const auto url = Url::parse(address);
    return url && isHttpsWithHost(*url) ? SheetNavigation::load : SheetNavigation::refuse;
}

bool isSheetStartAddress(std::string_view address) {
    const auto url = Url::parse(address);
    return url && isHttpsWithHost(*url);
}

std::string addressScheme(std::string_view address) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by ":"
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(address.front()))) {
        return {};
    }
    const auto scheme = address.substr(0, colon);
    // The first colon may belong to later text: "a/b:c" offers "a/b", which the slash rules out.
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    return valid ? lowerCased(scheme) : std::string();
}

}  // namespace velmora
