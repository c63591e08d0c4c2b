#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecordedRequest.h"

namespace velmora {

// A plain-http listener on 127.0.0.1 at an ephemeral port that answers every
// request with a small HTML page and records it, so that a test can tell
// whether anything was fetched over plain http. The record comes from the
// parsed request: headers are in name order, not arrival order.
class FakePlainHttpServer {
public:
    FakePlainHttpServer();
    ~FakePlainHttpServer();
    FakePlainHttpServer(const FakePlainHttpServer&) = delete;
    FakePlainHttpServer& operator=(const FakePlainHttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by a path (and query) starting with "/".
    std::string url(const std::string& pathAndQuery) const;
    std::vector<RecordedRequest> requests() const;

    // Stops serving; open connections are closed. Idempotent.
    void stop();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

}  // namespace velmora
