#pragma once

#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "tests/support/RecordedRequest.h"
#include "tests/support/TestCertificates.h"

namespace velmora {

// One request of a test to a test server, as a strict client makes it: a
// fresh libcurl handle, the peer verified against the given authority only
// (the test authority unless told), no proxy, no redirect followed, the
// servers' names resolved as given, and bounded waits.
struct TestFetch {
    struct Answer {
        CURLcode code = CURLE_OK;
        long status = 0;
        std::string body;
        HeaderList headers;

        // The values of every header of that name (any case), in order.
        std::vector<std::string> all(const std::string& name) const;
        std::optional<std::string> header(const std::string& name) const;
    };

    std::string url;
    // A body goes with POST unless another method is named; HEAD asks for
    // no body.
    std::string method = "GET";
    std::vector<std::string> headers;
    std::optional<std::string> body;
    std::vector<std::string> resolve;
    std::string cookie;
    std::string caFile = TestCertificates::shared().caFile();

    Answer perform() const;
};

}  // namespace velmora
