#include "tests/support/FakeControlOrigin.h"

namespace velmora {

FakeControlOrigin::FakeControlOrigin(std::string host)
    : FakeHttpsServer(TestCertificates::shared().control(), std::move(host)) {}

}  // namespace velmora
