/*
 * Keeps codes in a map from code to challenge, where redeeming removes the entry, and beside it
 * two append-only lists that still show a code and its challenge afterwards; one mutex guards all
 * three.
 */
#include "tests/support/FakeAuthorizationCodes.h"

#include "VelmoraDomain/base/Crypto.h"

namespace velmora {

std::string FakeAuthorizationCodes::issue(const std::string& challenge) {
    std::string code = "code-" + base64UrlEncode(secureRandomBytes(18));
    std::lock_guard lock(mutex_);
    open_[code] = challenge;
    challenges_.push_back(challenge);
    issued_.push_back(code);
    return code;
}

std::optional<std::string> FakeAuthorizationCodes::redeem(const std::string& code) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(code);
    if (found == open_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the stored string.
    std::string challenge = std::move(found->second);
    open_.erase(found);
    return challenge;
}

std::vector<std::string> FakeAuthorizationCodes::challenges() const {
    std::lock_guard lock(mutex_);
    return challenges_;
}

std::vector<std::string> FakeAuthorizationCodes::issued() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

}  // namespace velmora
