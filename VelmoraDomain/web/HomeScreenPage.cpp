#include "VelmoraDomain/web/HomeScreenPage.h"

#include <optional>

#include "VelmoraDomain/base/UnicodeText.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"
#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

namespace {

constexpr std::string_view reservedPathPrefix = "/__velmora_";
constexpr std::string_view sharingFragmentPrefix = "sharing=";

// Decoded text that reads as what it is: no ill-formed bytes, no controls,
// no characters that reorder or hide the text around them.
bool readsHonestly(std::string_view text) {
    const std::optional<std::u32string> scalars = decodeUtf8(text);
    if (!scalars) return false;
    for (char32_t scalar : *scalars) {
        if (isControl(scalar) || isBidiControl(scalar) || isDefaultIgnorable(scalar)) {
            return false;
        }
    }
    return true;
}

std::string shownDecoded(const std::string& encoded) {
    const std::optional<std::string> decoded = percentDecode(encoded);
    if (decoded && readsHonestly(*decoded)) return *decoded;
    return encoded;
}

}  // namespace

std::string HomeScreenPage::address() const {
    std::string text;
    if (const std::optional<std::string> host = url.host(); host && readsHonestly(*host)) {
        text = *host;
    } else if (url.parts().host) {
        text = *url.parts().host;
    }
    if (url.path() != "/") text += shownDecoded(url.path());
    return text;
}

std::string_view toText(HomeScreenPage::Kind kind) {
    switch (kind) {
        case HomeScreenPage::Kind::home: return "home";
        case HomeScreenPage::Kind::thing: return "thing";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, const HomeScreenPage& page) {
    return out << toText(page.kind) << " " << page.url.text();
}

HomeScreenPage WebNavigationPolicy::homeScreenPage(const std::optional<Url>& url) const {
    const HomeScreenPage home{HomeScreenPage::Kind::home, ownerOrigin_.url()};
    if (!url) return home;
    const std::optional<WebOrigin> origin = WebOrigin::fromURL(*url);
    if (!origin) return home;
    if (isThingOrigin(*origin)) return {HomeScreenPage::Kind::thing, origin->url()};
    if (*origin != ownerOrigin_) return home;

    const std::string& path = url->path();
    if (path == "/" || path == "/_system" || path.starts_with("/_system/") || path.starts_with(reservedPathPrefix)) {
        return home;
    }
    // What the sanitiser would change (an empty path, forbidden escapes or
    // characters, the exchange itself) is no page to pin; nor is a path that
    // the web engine would load as another one.
    if (WebSessionExchange::destination(path) != path || holdsDotSegment(path)) return home;
    const std::optional<Url> page = ownerOrigin_.url().withPath(path);
    if (!page) return home;
    return {HomeScreenPage::Kind::thing, *page};
}

std::optional<Url> WebNavigationPolicy::sharingAddress(const std::optional<Url>& url) const {
    const HomeScreenPage page = homeScreenPage(url);
    if (page.kind != HomeScreenPage::Kind::thing) return std::nullopt;
    // Everything but letters, digits and "-._~" is escaped, so the page's
    // address cannot end or split the fragment.
    return ownerOrigin_.url().withFragment(std::string(sharingFragmentPrefix) + percentEncode(page.url.text()));
}

}  // namespace velmora

std::size_t std::hash<velmora::HomeScreenPage>::operator()(const velmora::HomeScreenPage& page) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(page.kind));
    seed ^= std::hash<std::string>{}(page.url.text()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
