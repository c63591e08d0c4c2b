#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/FakeHttpsServer.h"

namespace velmora {

// The owner's computer as the tests meet it: its device API under
// "/_system/device/" over HTTPS. Each endpoint checks its requests as the
// real computer would and answers from the test's script or its default.
//
// Endpoints (names for enqueue/requests):
//   "configuration"  GET, "Accept: application/json", no body, no
//                    credentials; answers configuration().
class FakeComputer : public FakeHttpsServer {
public:
    struct Options {
        std::string host = TestCertificates::computerHost;
        // The control origin the configuration names in "redirect_uri".
        std::string controlOrigin = std::string("https://") + TestCertificates::controlHost;
        // The server certificate; the test CA's computer leaf when null.
        const TestLeaf* certificate = nullptr;
    };

    static constexpr const char* configurationEndpoint = "configuration";
    static constexpr const char* clientID = "velmora-ios";

    FakeComputer();
    explicit FakeComputer(Options options);
    ~FakeComputer() override;

    // origin() + "/_system/device/" + name.
    std::string endpointURL(const std::string& name) const;
    const std::string& controlOrigin() const { return controlOrigin_; }

    // The configuration document answered now; every key the client reads,
    // matching this server: "issuer", "client_id", "redirect_uri",
    // "token_endpoint", "status_endpoint", "revocation_endpoint",
    // "approvals_endpoint", "upload_endpoint", "upload_max_bytes".
    nlohmann::json configuration() const;
    nlohmann::json defaultConfiguration() const;
    void setConfiguration(nlohmann::json document);
    // Changes the document in place, e.g. to drop or alter one key.
    void editConfiguration(const std::function<void(nlohmann::json&)>& edit);

    static constexpr long long defaultUploadMaxBytes = 64LL * 1024 * 1024;

private:
    std::string controlOrigin_;
    mutable std::mutex mutex_;
    nlohmann::json configuration_;
};

}  // namespace velmora
