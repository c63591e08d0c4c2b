#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// What a web view does with one navigation.
class WebNavigationDecision {
public:
    enum class Kind {
        reopenSession,   // start a new web-session exchange on the owner origin
        allow,           // let the navigation proceed
        openExternally,  // not the computer's address: leave the web view
        cancel,          // stop the navigation
        signOut,         // the owner signed out on the control origin
    };

    // `destination` is an in-site path (and query), already sanitised; absent
    // means "where the web view last asked to go on the owner origin".
    static WebNavigationDecision reopenSession(std::optional<std::string> destination = std::nullopt) {
        return WebNavigationDecision(Kind::reopenSession, std::move(destination));
    }
    static WebNavigationDecision allow() { return WebNavigationDecision(Kind::allow, std::nullopt); }
    static WebNavigationDecision openExternally() { return WebNavigationDecision(Kind::openExternally, std::nullopt); }
    static WebNavigationDecision cancel() { return WebNavigationDecision(Kind::cancel, std::nullopt); }
    static WebNavigationDecision signOut() { return WebNavigationDecision(Kind::signOut, std::nullopt); }

    Kind kind() const { return kind_; }
    // Only a reopened session carries one.
    const std::optional<std::string>& destination() const { return destination_; }

    bool operator==(const WebNavigationDecision&) const = default;

private:
    WebNavigationDecision(Kind kind, std::optional<std::string> destination)
        : kind_(kind), destination_(std::move(destination)) {}

    Kind kind_;
    std::optional<std::string> destination_;
};

inline std::string_view toText(WebNavigationDecision::Kind kind) {
    switch (kind) {
        case WebNavigationDecision::Kind::reopenSession: return "reopenSession";
        case WebNavigationDecision::Kind::allow: return "allow";
        case WebNavigationDecision::Kind::openExternally: return "openExternally";
        case WebNavigationDecision::Kind::cancel: return "cancel";
        case WebNavigationDecision::Kind::signOut: return "signOut";
    }
    return "unknown";
}

inline std::ostream& operator<<(std::ostream& out, const WebNavigationDecision& decision) {
    out << toText(decision.kind());
    if (decision.kind() == WebNavigationDecision::Kind::reopenSession) {
        out << "(" << (decision.destination() ? *decision.destination() : "<none>") << ")";
    }
    return out;
}

}  // namespace velmora
