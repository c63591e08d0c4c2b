#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace velmora {

// Why a request brought back no answer.
enum class TransportFailure {
    unsupportedAddress,      // not an http or https address; nothing was sent
    invalidRequest,          // a method or header that cannot be sent; nothing was sent
    cannotConnect,           // no connection (refused, unknown host, no route)
    timedOut,                // nothing moved for longer than the idle limit
    secureConnectionFailed,  // TLS handshake or certificate verification failed
    connectionLost,          // the connection broke while sending or receiving
    badServerResponse,       // the answer is not an HTTP response
    responseTooLarge,        // the answer's body exceeds the transport's limit
    fileUnreadable,          // the upload's file is missing, unreadable or changed size
    cancelled,               // the caller's stop token was triggered
    other,
};

std::string_view toText(TransportFailure failure);
std::optional<TransportFailure> transportFailureFromText(std::string_view text);
std::ostream& operator<<(std::ostream& out, TransportFailure value);

}  // namespace velmora
