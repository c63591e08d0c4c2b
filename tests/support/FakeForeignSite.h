#pragma once

#include <string>
#include <vector>

#include "tests/support/FakeHttpsServer.h"
#include "tests/support/FakePlainHttpServer.h"

namespace velmora {

// A site that is not the owner's computer, for pages that frame or link
// elsewhere: HTTPS at "https://127.0.0.1:<port>" (the computer's certificate
// covers 127.0.0.1, so a client trusting the test CA accepts it) and a
// plain-http listener at "http://127.0.0.1:<plain port>". Both record every
// request, so a test can assert that the site received none.
//
// Endpoints of the HTTPS side (names for requests):
//   "frame"  GET "/frame": a small HTML page meant for an iframe.
//   "page"   GET any other path: a small HTML page titled "Foreign".
class FakeForeignSite : public FakeHttpsServer {
public:
    static constexpr const char* siteHost = "127.0.0.1";
    static constexpr const char* frameEndpoint = "frame";
    static constexpr const char* pageEndpoint = "page";

    FakeForeignSite();
    ~FakeForeignSite() override;

    FakePlainHttpServer& plain() { return plain_; }
    const FakePlainHttpServer& plain() const { return plain_; }
    // Requests of both sides together.
    std::size_t totalRequests() const { return requests().size() + plain_.requests().size(); }

private:
    FakePlainHttpServer plain_;
};

}  // namespace velmora
