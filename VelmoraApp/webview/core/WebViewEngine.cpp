/*
 * Copies a ticket's cookie name, verifier and expiry into a cookie for the redeem address's host,
 * leaving the other fields at their defaults.
 */
#include "VelmoraApp/webview/core/WebViewEngine.h"

namespace velmora {

std::optional<ExchangeCookie> ExchangeCookie::forTicket(const WebSessionTicket& ticket) {
    const auto& host = ticket.redeemURL.parts().host;
    if (!host || host->empty()) {
        return std::nullopt;
    }
    ExchangeCookie cookie;
    cookie.name = ticket.cookieName;
    cookie.value = ticket.verifier;
    cookie.domain = *host;
    cookie.expires = ticket.expiresAt;
    return cookie;
}

}  // namespace velmora
