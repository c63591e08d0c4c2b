#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "VelmoraDomain/send/FileUploadTransport.h"

namespace velmora {

// The application's HTTP transport on libcurl: the live HTTPTransport and
// FileUploadTransport. One object serves the whole process and may be used
// from any thread, several requests at once; connections are reused.
//
// It follows no redirect (a 3xx is the answer), keeps no cookie and no
// cache, speaks only http and https (anything else fails before any I/O),
// verifies TLS always, neither retries nor logs. Its limits are idle limits:
// a request fails with timedOut when nothing moves for the request's own
// timeout, or for `defaultTimeout` when the request has none; connecting is
// bounded by the same value. There is never a limit on the whole transfer.
// A triggered stop token ends a request within a fraction of a second.
//
// curl_global_init must have run (in main) before the first transport is made.
class DeviceHTTPTransport final : public FileUploadTransport {
public:
    static constexpr std::chrono::seconds defaultTimeout{15};
    // Answers larger than this fail with responseTooLarge.
    static constexpr std::size_t defaultMaxResponseBytes = 32 * 1024 * 1024;

    struct Options {
        // Authorities to trust in place of the system's, for tests that run
        // their own servers. Verification itself is never turned off.
        std::optional<std::filesystem::path> caFile;
        // "host:port:address" entries (CURLOPT_RESOLVE), for tests.
        std::vector<std::string> resolve;
        // Whether proxies named by the environment are used.
        bool useEnvironmentProxy = true;
        std::chrono::milliseconds timeout = defaultTimeout;
        std::size_t maxResponseBytes = defaultMaxResponseBytes;
    };

    DeviceHTTPTransport();
    explicit DeviceHTTPTransport(Options options);
    ~DeviceHTTPTransport() override;
    DeviceHTTPTransport(const DeviceHTTPTransport&) = delete;
    DeviceHTTPTransport& operator=(const DeviceHTTPTransport&) = delete;

    std::expected<HTTPResponse, TransportFailure> data(const HTTPRequest& request, std::stop_token stop) override;
    std::expected<HTTPResponse, TransportFailure> upload(const HTTPRequest& request, const std::filesystem::path& file,
                                                         std::stop_token stop) override;
    // Reads the caller's open file through a descriptor of its own, from the
    // start, sending exactly `length` bytes (the file may be longer).
    std::expected<HTTPResponse, TransportFailure> uploadOpenFile(const HTTPRequest& request, int descriptor,
                                                                 std::int64_t length, std::stop_token stop) override;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace velmora
