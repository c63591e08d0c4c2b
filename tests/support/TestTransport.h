#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "tests/support/TestCertificates.h"

namespace velmora {

// The live transport as tests use it: trusting only the test authority,
// reaching the test servers' names on 127.0.0.1, ignoring any proxy.
inline std::shared_ptr<DeviceHTTPTransport> testTransport(
    std::vector<std::string> resolve, std::chrono::milliseconds timeout = DeviceHTTPTransport::defaultTimeout,
    std::size_t maxResponseBytes = DeviceHTTPTransport::defaultMaxResponseBytes) {
    DeviceHTTPTransport::Options options;
    options.caFile = TestCertificates::shared().caFile();
    options.resolve = std::move(resolve);
    options.useEnvironmentProxy = false;
    options.timeout = timeout;
    options.maxResponseBytes = maxResponseBytes;
    return std::make_shared<DeviceHTTPTransport>(std::move(options));
}

}  // namespace velmora
