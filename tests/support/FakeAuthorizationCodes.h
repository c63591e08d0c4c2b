#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The authorisation codes of sign-ins: the control origin issues one for the
// PKCE challenge it recorded at sign-in, the computer redeems it once.
class FakeAuthorizationCodes {
public:
    // A fresh code bound to the challenge.
    std::string issue(const std::string& challenge);
    // The challenge of an issued code, taken only once: a code presented
    // again (whatever came of the first presentation) gives nothing.
    std::optional<std::string> redeem(const std::string& code);
    // Every challenge a code was issued for, in order.
    std::vector<std::string> challenges() const;
    // Every code issued, in order, redeemed or not.
    std::vector<std::string> issued() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> open_;
    std::vector<std::string> challenges_;
    std::vector<std::string> issued_;
};

}  // namespace velmora
