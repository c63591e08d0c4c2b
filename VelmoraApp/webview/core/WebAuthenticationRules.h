#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The scheme by which the review page ends its sheet.
inline constexpr std::string_view reviewClosedScheme = "velmora-review-closed";

// The address that ends a web-authentication sheet: either an https address
// on a host with a path (the sign-in's callback; the port is not part of
// it), or any address with a scheme of our own (the review's).
class WebAuthenticationCallback {
public:
    static WebAuthenticationCallback https(std::string host, std::string path);
    static WebAuthenticationCallback customScheme(std::string scheme);

    bool matches(std::string_view address) const;

private:
    WebAuthenticationCallback(std::string scheme, std::string host, std::string path)
        : scheme_(std::move(scheme)), host_(std::move(host)), path_(std::move(path)) {}

    std::string scheme_;  // lower-case
    std::string host_;    // lower-case; empty for a custom scheme
    std::string path_;
};

// What a sheet does with an address its page is about to load.
enum class SheetNavigation {
    load,    // an https page: the sheet shows it
    finish,  // the callback: never fetched, handed back instead
    refuse,  // anything else: stays unloaded
};

SheetNavigation decideSheetNavigation(const WebAuthenticationCallback& callback, std::string_view address);

// Whether a sheet may open on this address at all: https only.
bool isSheetStartAddress(std::string_view address);

// The scheme of an address, lower-cased; empty when the text has none.
std::string addressScheme(std::string_view address);

}  // namespace velmora
