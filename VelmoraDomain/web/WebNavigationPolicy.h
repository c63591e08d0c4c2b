#pragma once

#include <optional>
#include <string_view>

#include "VelmoraDomain/web/HomeScreenPage.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationDecision.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// Judges every address a web view of the owner's computer meets. Stateless:
// each answer depends only on the two origins and the arguments.
class WebNavigationPolicy {
public:
    WebNavigationPolicy(WebOrigin ownerOrigin, std::optional<WebOrigin> controlOrigin)
        : ownerOrigin_(std::move(ownerOrigin)), controlOrigin_(std::move(controlOrigin)) {}

    const WebOrigin& ownerOrigin() const { return ownerOrigin_; }
    const std::optional<WebOrigin>& controlOrigin() const { return controlOrigin_; }

    // `source` is the origin of the page shown, absent before the first commit.
    // A navigation without a target frame counts as main frame.
    WebNavigationDecision decision(const Url& url, bool isMainFrame, const std::optional<WebOrigin>& source) const;

    // One DNS label directly below the owner's host, on the owner's port, over https.
    bool isThingOrigin(const WebOrigin& origin) const;
    // The owner origin itself or one of its thing origins.
    bool isComputerOrigin(const WebOrigin& origin) const;

    // No address counts as Home.
    bool isHome(const std::optional<Url>& url) const;
    Url agentPage() const;
    bool isAgentPage(const Url& url) const;
    // "/_system" and any page below it on the owner origin.
    bool isSystemPage(const Url& url) const;

    // Downloads come only from the computer; a "blob:" address is judged by
    // the address it wraps.
    bool allowsDownload(const Url& url) const;

    // The page that Install as Web Application installs for the page shown; the Home page when
    // nothing else can be pinned.
    HomeScreenPage homeScreenPage(const std::optional<Url>& url) const;
    // Where the computer's sharing panel opens for the page shown; only
    // Thing pages have one.
    std::optional<Url> sharingAddress(const std::optional<Url>& url) const;

    bool operator==(const WebNavigationPolicy&) const = default;

private:
    WebOrigin ownerOrigin_;
    std::optional<WebOrigin> controlOrigin_;
};

// Whether a percent-encoded path holds a "." or ".." segment (escaped or not,
// "\" counting as a separator): such a path is loaded as another one than it
// reads, so the page tests that match on a path prefix refuse it.
bool holdsDotSegment(std::string_view encodedPath);

}  // namespace velmora
