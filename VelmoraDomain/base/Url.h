#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The components of an address, each kept as its raw percent-encoded text.
// An absent component (nullopt) differs from a present empty one: "https://a/?"
// has an empty query, "https://a/" has none.
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // raw, as written (IPv6 without brackets)
    std::optional<int> port;
    std::string path;  // empty differs from "/"
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool operator==(const UrlParts&) const = default;
};

struct UrlQueryItem {
    std::string name;                  // percent-decoded
    std::optional<std::string> value;  // percent-decoded; absent when the item has no "="

    bool operator==(const UrlQueryItem&) const = default;
};

// An address value over GLib's GUri. Keeps dot segments and every component's
// raw text; never normalises beyond what the accessors say.
class Url {
public:
    // An absolute address (a scheme is required). Unparseable text gives nullopt.
    static std::optional<Url> parse(std::string_view text);
    // Address components: scheme, authority and the rest are all optional
    // ("/a?b", "//host/x" and "https://h" all parse).
    static std::optional<Url> parseReference(std::string_view text);
    // Assembles components into an address; nullopt when they do not form one
    // (for example a host with a path that does not begin with "/").
    static std::optional<Url> fromParts(const UrlParts& parts);

    const UrlParts& parts() const { return parts_; }
    // The whole address as text, percent-encoded.
    const std::string& text() const { return text_; }

    // Lower-cased scheme.
    std::optional<std::string> scheme() const;
    // Lower-cased, percent-decoded host; nullopt when absent, empty, or not a
    // valid host (control characters, spaces, invalid UTF-8 ...).
    std::optional<std::string> host() const;
    std::optional<int> port() const { return parts_.port; }
    // The explicit port, else the scheme's default (https 443, http 80), else nullopt.
    std::optional<int> effectivePort() const;
    const std::string& path() const { return parts_.path; }
    const std::optional<std::string>& query() const { return parts_.query; }
    const std::optional<std::string>& fragment() const { return parts_.fragment; }
    const std::optional<std::string>& user() const { return parts_.user; }
    const std::optional<std::string>& password() const { return parts_.password; }
    bool hasUserInfo() const { return parts_.user.has_value() || parts_.password.has_value(); }

    // Query split on "&", then at the first "=". "+" stays "+".
    std::vector<UrlQueryItem> queryItems() const;

    // Resolves a reference against this address (RFC 3986).
    std::optional<Url> resolve(std::string_view reference) const;

    // Copies with one component replaced (raw, already encoded text); nullopt
    // when the result does not form an address.
    std::optional<Url> withFragment(std::optional<std::string> fragment) const;
    std::optional<Url> withQuery(std::optional<std::string> query) const;
    std::optional<Url> withPath(std::string path) const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    Url(UrlParts parts, std::string text) : parts_(std::move(parts)), text_(std::move(text)) {}
    UrlParts parts_;
    std::string text_;
};

// Default port of a scheme: 443 for "https", 80 for "http", else nullopt.
std::optional<int> defaultPort(std::string_view lowerScheme);

// Percent-encodes every byte outside the unreserved set
// (ALPHA / DIGIT / "-" / "." / "_" / "~") and outside `alsoAllowed`.
std::string percentEncode(std::string_view text, std::string_view alsoAllowed = {});
// Decodes %XX escapes; nullopt on a malformed escape. The result may hold any byte.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace velmora
