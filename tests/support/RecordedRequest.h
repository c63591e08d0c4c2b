#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as a test server received it, taken from the bytes on the
// wire: nothing is decoded, reordered or merged.
struct RecordedRequest {
    std::string endpoint;              // name of the endpoint that took it; empty when none did
    std::string method;
    std::string target;                // as on the request line
    std::string path;                  // target before "?", still percent-encoded
    std::optional<std::string> query;  // target after "?", raw; absent without "?"
    std::string host;                  // the Host header
    HeaderList headers;                // arrival order, names as sent
    std::string rawBody;               // bytes after the head, framing included
    std::string body;                  // after transfer decoding (chunks joined)
    int answeredStatus = 0;            // the status the server answered

    // First header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    std::vector<std::string> headerNames() const;
    // The body read as application/x-www-form-urlencoded, in order, decoded.
    HeaderList formFields() const;
    // The query read the same way; empty without a query.
    HeaderList queryParameters() const;

    // Builds a record from the raw head and body bytes of one request.
    static RecordedRequest parse(std::string_view raw);
    // Each request as "METHOD path", in order: what a server was asked.
    static std::vector<std::string> paths(const std::vector<RecordedRequest>& requests);
};

// Decodes application/x-www-form-urlencoded text ("+" is a space).
HeaderList decodeFormText(std::string_view text);

}  // namespace velmora
