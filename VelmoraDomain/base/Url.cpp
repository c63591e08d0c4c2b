/*
 * Parses, builds, reads and resolves web addresses and relative references. Text is first limited
 * to plain ASCII, then split into raw components, and accepted only if GLib agrees on what is
 * present. Components stay as written; decoding and lower-casing happen when an accessor asks.
 * Changed or resolved addresses are assembled to text and parsed again, so every new value passes
 * the same checks as outside input.
 */
#include "VelmoraDomain/base/Url.h"

#include <charconv>
#include <memory>

#include <glib.h>

#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {

namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// Compared by range rather than with the C library's functions, so the locale cannot change what
// counts as a letter.
bool isAsciiAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUnreserved(char c) {
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Leaves bytes outside A to Z alone, so multi-byte characters are not damaged.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The first character must be a letter, so "1a:b" has no scheme. splitRaw then refuses it because
// of the colon in its first path segment.
bool isSchemeText(std::string_view text) {
    if (text.empty() || !isAsciiAlpha(text.front())) return false;
    for (char c : text) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Address text is ASCII without spaces or controls; anything else has to
// arrive percent-encoded.
bool hasOnlyAddressBytes(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

// Splits raw text into its components (RFC 3986 appendix B, with GLib's
// choices where the grammar leaves room: the first "@" ends the user
// information, the first ":" of a host ends it). No component is decoded or
// normalised.
std::optional<UrlParts> splitRaw(std::string_view text) {
    UrlParts parts;
    std::string_view rest = text;

    const std::size_t schemeEnd = rest.find_first_of(":/?#");
    // The first delimiter must be the colon: in "a/b:c" the slash comes first, so the whole text
    // is a path.
    if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':' && isSchemeText(rest.substr(0, schemeEnd))) {
        parts.scheme = std::string(rest.substr(0, schemeEnd));
        rest.remove_prefix(schemeEnd + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // A missing delimiter gives npos, the largest value, so min() takes the rest of the text
        // as authority.
        const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, authorityEnd);
        rest.remove_prefix(authorityEnd);
        // Browsers read a backslash in an authority as "/", so that
        // https://a.example\@b.example/ is a.example to them: refused rather
        // than read as another host here.
        if (authority.find('\\') != std::string_view::npos) return std::nullopt;

        if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
                parts.user = std::string(userInfo.substr(0, colon));
                parts.password = std::string(userInfo.substr(colon + 1));
            } else {
                parts.user = std::string(userInfo);
            }
        }

        std::string_view portText;
        // An IPv6 literal holds colons itself, so its end is the closing bracket, and only what
        // follows may be a port. The host is stored without brackets; assemble puts them back.
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            parts.host = std::string(authority.substr(1, close - 1));
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty() && !after.starts_with(':')) return std::nullopt;
            if (!after.empty()) portText = after.substr(1);
        } else {
            const std::size_t colon = std::min(authority.find(':'), authority.size());
            parts.host = std::string(authority.substr(0, colon));
            if (colon < authority.size()) portText = authority.substr(colon + 1);
        }
        // "host:" with nothing after the colon leaves the port unset.
        if (!portText.empty()) {
            int port = 0;
            const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            // All of the text must be consumed, so "80x" fails. The digit test is needed because
            // from_chars accepts a leading minus, and "-0" would otherwise pass as 0.
            if (error != std::errc() || end != portText.data() + portText.size() || !isAsciiDigit(portText.front()) ||
                port > 65535) {
                return std::nullopt;
            }
            parts.port = port;
        }
    }

    // The fragment is cut off before the query is looked for, since a fragment may contain "?":
    // "a#b?c" has the fragment "b?c" and no query. An empty but present part is kept apart from an
    // absent one, so "a?" has the query "".
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = std::string(rest);

    // Without scheme or authority, a ":" in the first segment would read as a scheme.
    if (!parts.scheme && !parts.host) {
        const std::string_view firstSegment = std::string_view(parts.path).substr(0, parts.path.find('/'));
        if (firstSegment.find(':') != std::string_view::npos) return std::nullopt;
    }
    return parts;
}

// GLib checks what the split leaves open (escapes, ports, IPv6 literals) and
// must agree on which components are present. Its own component texts are
// not used: in encoded mode it decodes escaped unreserved characters ("%2E"
// becomes ".").
bool glibAccepts(const std::string& text, const UrlParts& parts) {
    gchar* scheme = nullptr;
    gchar* user = nullptr;
    gchar* password = nullptr;
    gchar* host = nullptr;
    gchar* path = nullptr;
    gchar* query = nullptr;
    gchar* fragment = nullptr;
    gint port = -1;
    // HAS_PASSWORD makes GLib split the user information at the colon as splitRaw does; without it
    // the presence checks below would disagree. NON_DNS stops it from treating the host as a DNS
    // name.
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_NON_DNS);
    const gboolean ok = g_uri_split_with_user(text.c_str(), flags, &scheme, &user, &password, nullptr, &host, &port,
                                              &path, &query, &fragment, nullptr);
    // Takes ownership of the strings before any return, so neither outcome leaks them.
    const GText owned[] = {GText(scheme), GText(user), GText(password), GText(host),
                           GText(path),   GText(query), GText(fragment)};
    if (!ok) return false;
    // Texts are compared only by presence, but the port by value, with GLib's -1 standing for no
    // port.
    return (scheme != nullptr) == parts.scheme.has_value() && (user != nullptr) == parts.user.has_value() &&
           (password != nullptr) == parts.password.has_value() && (host != nullptr) == parts.host.has_value() &&
           (query != nullptr) == parts.query.has_value() && (fragment != nullptr) == parts.fragment.has_value() &&
           (port < 0 ? std::optional<int>() : std::optional<int>(port)) == parts.port;
}

// Checks nothing itself; fromParts does that by parsing the result. A user or port without a host
// still produces "//", which reads back with an empty host and is therefore refused there.
std::string assemble(const UrlParts& parts) {
    std::string text;
    if (parts.scheme) text += *parts.scheme + ":";
    if (parts.host || parts.user || parts.password || parts.port) {
        text += "//";
        if (parts.user || parts.password) {
            text += parts.user.value_or("");
            if (parts.password) text += ":" + *parts.password;
            text += "@";
        }
        const std::string host = parts.host.value_or("");
        text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (parts.port) text += ":" + std::to_string(*parts.port);
    }
    text += parts.path;
    if (parts.query) text += "?" + *parts.query;
    if (parts.fragment) text += "#" + *parts.fragment;
    return text;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // Removes only "/.", leaving the slash that begins the next segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const std::size_t lastSlash = output.rfind('/');
            output.erase(lastSlash == std::string::npos ? 0 : lastSlash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t next = input.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// The four fields move together, so a user name or password never ends up with a host from another
// address.
void copyAuthority(UrlParts& target, const UrlParts& source) {
    target.user = source.user;
    target.password = source.password;
    target.host = source.host;
    target.port = source.port;
}

}  // namespace

std::optional<Url> Url::parseReference(std::string_view text) {
    // This also rules out a NUL byte, at which GLib would stop reading the C string while splitRaw
    // went on.
    if (!hasOnlyAddressBytes(text)) return std::nullopt;
    std::optional<UrlParts> parts = splitRaw(text);
    if (!parts) return std::nullopt;
    std::string owned(text);
    if (!glibAccepts(owned, *parts)) return std::nullopt;
    return Url(std::move(*parts), std::move(owned));
}

// Only absolute addresses pass: "//host/x" is a valid reference but has no scheme.
std::optional<Url> Url::parse(std::string_view text) {
    std::optional<Url> url = parseReference(text);
    if (!url || !url->parts_.scheme) return std::nullopt;
    return url;
}

// Text can be joined into a different address, and the comparison catches that. With no host, the
// path "//x/y" would read back as host "x" and path "/y", so it is refused.
std::optional<Url> Url::fromParts(const UrlParts& parts) {
    if (parts.port && (*parts.port < 0 || *parts.port > 65535)) return std::nullopt;
    std::string text = assemble(parts);
    // The components form an address exactly when their text reads back as them.
    const std::optional<Url> reread = parseReference(text);
    if (!reread || reread->parts_ != parts) return std::nullopt;
    return Url(parts, std::move(text));
}

std::optional<std::string> Url::scheme() const {
    if (!parts_.scheme) return std::nullopt;
    return asciiLowercased(*parts_.scheme);
}

std::optional<std::string> Url::host() const {
    if (!parts_.host || parts_.host->empty()) return std::nullopt;
    const std::string& raw = *parts_.host;
    const std::optional<std::string> decoded = percentDecode(raw);
    if (!decoded || decoded->empty()) return std::nullopt;
    // Only an IPv6 literal (written in brackets) holds a ":"; GLib checked it.
    if (raw.find(':') != std::string::npos) return asciiLowercased(*decoded);

    // Escapes may decode to any bytes, so the result must be checked as UTF-8 before its
    // characters are judged.
    const std::optional<std::u32string> scalars = decodeUtf8(*decoded);
    if (!scalars) return std::nullopt;
    for (char32_t scalar : *scalars) {
        if (scalar < 0x80) {
            // Decoded delimiters ("/", ":", "@", "%" ...) would change the
            // address's meaning once the host is written out again.
            const char c = static_cast<char>(scalar);
            if (!isUnreserved(c) && !isSubDelimiter(c)) return std::nullopt;
        } else if (isControl(scalar) || isWhitespace(scalar)) {
            return std::nullopt;
        }
    }
    return lowercased(*decoded);
}

// An explicit port wins; otherwise the scheme decides. Other schemes than http and https have no
// default here.
std::optional<int> Url::effectivePort() const {
    if (parts_.port) return parts_.port;
    if (!parts_.scheme) return std::nullopt;
    return defaultPort(asciiLowercased(*parts_.scheme));
}

// Splits before decoding, so an escaped "&" or "=" stays inside its item. "a=1&b&=2" gives a with
// "1", b without a value, and an empty name with "2". Only the first "=" separates, and "+" is not
// turned into a space.
std::vector<UrlQueryItem> Url::queryItems() const {
    std::vector<UrlQueryItem> items;
    if (!parts_.query || parts_.query->empty()) return items;
    const auto convert = [](std::string_view raw) {
        // Parsed and assembled addresses only hold well-formed escapes.
        return percentDecode(raw).value_or(std::string(raw));
    };
    std::string_view rest = *parts_.query;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({convert(item), std::nullopt});
        } else {
            items.push_back({convert(item.substr(0, equals)), convert(item.substr(equals + 1))});
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<Url> Url::resolve(std::string_view reference) const {
    const std::optional<Url> parsed = parseReference(reference);
    if (!parsed) return std::nullopt;
    const UrlParts& base = parts_;
    const UrlParts& relative = parsed->parts_;

    // RFC 3986 section 5.2.2, strict form.
    UrlParts target;
    if (relative.scheme) {
        target = relative;
        target.path = removeDotSegments(relative.path);
    } else {
        if (relative.host) {
            copyAuthority(target, relative);
            target.path = removeDotSegments(relative.path);
            target.query = relative.query;
        } else {
            if (relative.path.empty()) {
                target.path = base.path;
                target.query = relative.query ? relative.query : base.query;
            } else {
                if (relative.path.starts_with('/')) {
                    target.path = removeDotSegments(relative.path);
                } else {
                    std::string merged;
                    // A base with a host but no path needs the slash added, or the relative path
                    // would run into the host name.
                    if (base.host && base.path.empty()) {
                        merged = "/" + relative.path;
                    } else {
                        // Everything after the base's last slash is replaced: "/a/b" with "../c"
                        // merges to "/a/../c" and then reduces to "/c".
                        const std::size_t lastSlash = base.path.rfind('/');
                        merged = lastSlash == std::string::npos
                                     ? relative.path
                                     : base.path.substr(0, lastSlash + 1) + relative.path;
                    }
                    target.path = removeDotSegments(merged);
                }
                target.query = relative.query;
            }
            copyAuthority(target, base);
        }
        target.scheme = base.scheme;
    }
    target.fragment = relative.fragment;
    return fromParts(target);
}

// nullopt removes the fragment with its "#", while an empty string leaves a bare "#". The text
// must already be percent-encoded; a raw space makes the result nullopt.
std::optional<Url> Url::withFragment(std::optional<std::string> fragment) const {
    UrlParts parts = parts_;
    parts.fragment = std::move(fragment);
    return fromParts(parts);
}

// A raw "#" in the query would begin the fragment when read back, so the result is nullopt instead
// of an address with another meaning.
std::optional<Url> Url::withQuery(std::optional<std::string> query) const {
    UrlParts parts = parts_;
    parts.query = std::move(query);
    return fromParts(parts);
}

// With a host present, the path must be empty or start with "/"; otherwise "x" would be read back
// as part of the authority.
std::optional<Url> Url::withPath(std::string path) const {
    UrlParts parts = parts_;
    parts.path = std::move(path);
    return fromParts(parts);
}

// Compares exactly, so the caller has to lower-case the scheme first.
std::optional<int> defaultPort(std::string_view lowerScheme) {
    if (lowerScheme == "https") return 443;
    if (lowerScheme == "http") return 80;
    return std::nullopt;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A "%" is encoded too unless allowed, so
// encoding twice changes the text: "%2F" becomes "%252F".
std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c) || alsoAllowed.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

// One broken escape makes the whole result nullopt. The output is raw bytes that need not be UTF-8
// and may contain NUL; callers that need text must check it, as host() does.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" fails, while "%2f" gives 2 * 16 + 15 = 47, a
        // slash.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace velmora
