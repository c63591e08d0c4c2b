#pragma once

#include <string>

#include "tests/support/FakeHttpsServer.h"

namespace velmora {

// The sign-in service at the control origin, over HTTPS with the control
// certificate. Its pages are added to the table as tests need them.
class FakeControlOrigin : public FakeHttpsServer {
public:
    explicit FakeControlOrigin(std::string host = TestCertificates::controlHost);
};

}  // namespace velmora
