/*
 * Trades one-time exchanges for session cookies. addExchange stores a challenge with a destination
 * and a deadline, redeem derives the challenge from a verifier to find it and issues a session,
 * and isLive tells whether a cookie still counts. One mutex guards the exchanges and both session
 * lists.
 */
#include "tests/support/FakeWebSessions.h"

#include <algorithm>

#include "VelmoraDomain/base/Crypto.h"

namespace velmora {

void FakeWebSessions::addExchange(std::string challenge, std::string destination,
                                  std::chrono::duration<double> lifetime) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(lifetime);
    std::lock_guard lock(mutex_);
    exchanges_.push_back({std::move(challenge), std::move(destination), deadline, false, false});
}

std::expected<FakeWebSessions::Redemption, FakeWebSessions::Refusal> FakeWebSessions::redeem(
    const std::string& verifier) {
    const std::string challenge = s256Challenge(verifier);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Searches from the newest, so a challenge that was added twice resolves to its latest
    // exchange.
    auto found = std::find_if(exchanges_.rbegin(), exchanges_.rend(),
                              [&](const Exchange& exchange) { return exchange.challenge == challenge; });
    if (verifier.empty() || found == exchanges_.rend()) return std::unexpected(Refusal::unknownVerifier);
    // Tested before expiry, so an exchange that was redeemed and has since run out still reports
    // used.
    if (found->used) return std::unexpected(Refusal::used);
    // The deadline itself is already too late, so a lifetime of zero expires at once.
    if (found->expired || now >= found->deadline) return std::unexpected(Refusal::expired);
    // Marked under the same lock as the tests, so two simultaneous calls cannot both redeem it.
    found->used = true;
    return Redemption{found->destination, newSession()};
}

void FakeWebSessions::expireExchanges() {
    std::lock_guard lock(mutex_);
    for (auto& exchange : exchanges_) exchange.expired = true;
}

// Callers must hold the mutex; taking it here would lock it twice.
std::string FakeWebSessions::newSession() {
    liveSessions_.push_back(base64UrlEncode(secureRandomBytes(24)));
    issuedSessions_.push_back(liveSessions_.back());
    return liveSessions_.back();
}

std::string FakeWebSessions::issueSession() {
    std::lock_guard lock(mutex_);
    return newSession();
}

bool FakeWebSessions::isLive(const std::string& sessionCookie) const {
    std::lock_guard lock(mutex_);
    return !sessionCookie.empty() &&
           std::find(liveSessions_.begin(), liveSessions_.end(), sessionCookie) != liveSessions_.end();
}

void FakeWebSessions::expireSessions() {
    std::lock_guard lock(mutex_);
    // Only the live list is emptied; issuedSessions still returns the old cookies.
    liveSessions_.clear();
}

std::vector<std::string> FakeWebSessions::issuedSessions() const {
    std::lock_guard lock(mutex_);
    return issuedSessions_;
}

}  // namespace velmora
