/*
 * Starts a control origin, then a computer configured with that origin, and finally a transport
 * given the resolve entries of both. Sign-in is offered last, once both servers exist.
 */
#pragma once

#include <memory>
#include <string>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraDomain/session/LiveConfiguration.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestTransport.h"

namespace velmora {

// The fake owner's computer and the control origin that signs devices in to
// it, and the live transport that reaches both by their names.
struct FakeOwnerServers {
    explicit FakeOwnerServers(std::string computerHost = TestCertificates::computerHost,
                              std::string controlHost = TestCertificates::controlHost)
        : control(std::move(controlHost)),
          computer(options(std::move(computerHost), control)),
          transport(testTransport({computer.resolveEntry(), control.resolveEntry()})) {
        control.offerSignIn(computer);
    }

    // Declaration order is construction order, whatever the initialiser list says: computer needs
    // control's origin, port included, and transport needs both ports.
    FakeControlOrigin control;
    FakeComputer computer;
    std::shared_ptr<DeviceHTTPTransport> transport;

    LiveConfiguration configuration() const { return *LiveConfiguration::make(control.origin()); }
    WebOrigin origin() const { return *WebOrigin::parse(computer.origin()); }
    // The path must start with "/" and give a parseable URL, since the result is dereferenced
    // directly.
    Url page(const std::string& path) const { return *Url::parse(computer.url(path)); }

private:
    // Static because it runs in the initialiser list, before this object is complete.
    static FakeComputer::Options options(std::string host, const FakeControlOrigin& control) {
        FakeComputer::Options made;
        made.host = std::move(host);
        made.controlOrigin = control.origin();
        return made;
    }
};

}  // namespace velmora
