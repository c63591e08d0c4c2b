#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>

#include "VelmoraDomain/base/HTTPTransport.h"

namespace velmora {

// An HTTPTransport that can also send a file as a request's body, read from
// disk while sending (the file is never held in memory). The request's own
// body is not used. A "Content-Length" header, when the request has one,
// must equal the file's size (else invalidRequest, nothing sent); the
// transport sends the file's length either way.
class FileUploadTransport : public HTTPTransport {
public:
    virtual std::expected<HTTPResponse, TransportFailure> upload(const HTTPRequest& request,
                                                                 const std::filesystem::path& file,
                                                                 std::stop_token stop) = 0;

    // Sends exactly `length` bytes of an open regular file, from its start,
    // as the body: the file the caller measured is the file that is sent,
    // whatever happens at its path meanwhile. The descriptor stays the
    // caller's (its offset may move). A "Content-Length" header must equal
    // `length`. This default reopens the open file through /proc/self/fd and
    // so needs the file's size to be `length` exactly (else fileUnreadable);
    // a transport that reads the descriptor itself overrides it.
    virtual std::expected<HTTPResponse, TransportFailure> uploadOpenFile(const HTTPRequest& request, int descriptor,
                                                                         std::int64_t length, std::stop_token stop);
};

}  // namespace velmora
