#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecordedRequest.h"
#include "tests/support/TestCertificates.h"

namespace velmora {

// An HTTPS server on 127.0.0.1 that takes request bodies of any size as a
// stream: it counts and (optionally) hashes every body it receives without
// keeping it, so that large uploads cost it no memory. It answers every POST
// or PUT with 200 {"received": <bytes>} and records each request's head and
// what came of its body. Serves with the computer's certificate under the
// computer's host name.
class FakeUploadReceiver {
public:
    struct Options {
        std::string host = TestCertificates::computerHost;
        bool hashBodies = true;
    };

    struct Upload {
        std::string method;
        std::string path;
        HeaderList headers;  // as the server library keeps them (sorted by name)
        std::uint64_t receivedBytes = 0;
        std::string sha256;  // lower-case hex; empty when not hashing
    };

    FakeUploadReceiver();
    explicit FakeUploadReceiver(Options options);
    ~FakeUploadReceiver();
    FakeUploadReceiver(const FakeUploadReceiver&) = delete;
    FakeUploadReceiver& operator=(const FakeUploadReceiver&) = delete;

    int port() const;
    const std::string& host() const;
    std::string url(const std::string& path) const;
    // "<host>:<port>:127.0.0.1", for CURLOPT_RESOLVE.
    std::string resolveEntry() const;

    std::vector<Upload> uploads() const;
    void stop();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

}  // namespace velmora
