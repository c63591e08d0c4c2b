#include "tests/support/FakeComputer.h"

#include <mutex>

#include "tests/support/FakeRequestChecks.h"

namespace velmora {
namespace {

const std::string devicePath = "/_system/device/";

}  // namespace

FakeComputer::FakeComputer() : FakeComputer(Options{}) {}

FakeComputer::FakeComputer(Options options)
    : FakeHttpsServer(options.certificate != nullptr ? *options.certificate : TestCertificates::shared().computer(),
                      options.host),
      controlOrigin_(std::move(options.controlOrigin)) {
    configuration_ = defaultConfiguration();

    addEndpoint({
        .name = configurationEndpoint,
        .pathPattern = devicePath + configurationEndpoint,
        .methods = {"GET"},
        .check =
            [](const RecordedRequest& request) {
                return fakecheck::first(fakecheck::accept(request, "application/json"), fakecheck::noBody(request),
                                        fakecheck::noAuthorization(request));
            },
        .respond = [this](const RecordedRequest&) { return FakeAnswer::json(200, configuration()); },
    });
}

// Stops before the document the handlers read goes away.
FakeComputer::~FakeComputer() { stop(); }

std::string FakeComputer::endpointURL(const std::string& name) const { return origin() + devicePath + name; }

nlohmann::json FakeComputer::defaultConfiguration() const {
    return {
        {"issuer", origin()},
        {"client_id", clientID},
        {"redirect_uri", controlOrigin_ + "/ios/callback"},
        {"token_endpoint", endpointURL("token")},
        {"status_endpoint", endpointURL("status")},
        {"revocation_endpoint", endpointURL("revoke")},
        {"approvals_endpoint", endpointURL("approvals")},
        {"upload_endpoint", endpointURL("uploads")},
        {"upload_max_bytes", defaultUploadMaxBytes},
    };
}

nlohmann::json FakeComputer::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

void FakeComputer::setConfiguration(nlohmann::json document) {
    std::lock_guard lock(mutex_);
    configuration_ = std::move(document);
}

void FakeComputer::editConfiguration(const std::function<void(nlohmann::json&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(configuration_);
}

}  // namespace velmora
