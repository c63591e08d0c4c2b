#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// The computer's side of the web-session exchange: the challenges its
// "web-session" endpoint accepted, waiting to be redeemed once, and the
// session cookies a redemption hands out. Safe from any thread.
class FakeWebSessions {
public:
    enum class Refusal {
        unknownVerifier,  // no accepted challenge is the S256 of the verifier
        used,             // its challenge was redeemed already
        expired,          // its challenge outlived the exchange's lifetime
    };

    struct Redemption {
        std::string destination;
        std::string sessionCookie;  // value of a new live session
    };

    // A challenge redeemable once within `lifetime` from now.
    void addExchange(std::string challenge, std::string destination, std::chrono::duration<double> lifetime);
    // Redeems the newest exchange whose challenge is the S256 of `verifier`.
    std::expected<Redemption, Refusal> redeem(const std::string& verifier);
    // Every exchange not yet redeemed is expired from now on.
    void expireExchanges();

    // A new live session cookie value, as a redemption would give.
    std::string issueSession();
    bool isLive(const std::string& sessionCookie) const;
    // Every session so far ends; later ones are live again.
    void expireSessions();
    // Every session cookie value handed out, live or not.
    std::vector<std::string> issuedSessions() const;

private:
    struct Exchange {
        std::string challenge;
        std::string destination;
        std::chrono::steady_clock::time_point deadline;
        bool used = false;
        bool expired = false;
    };

    std::string newSession();  // under mutex_

    mutable std::mutex mutex_;
    std::vector<Exchange> exchanges_;
    std::vector<std::string> liveSessions_;
    std::vector<std::string> issuedSessions_;
};

}  // namespace velmora
