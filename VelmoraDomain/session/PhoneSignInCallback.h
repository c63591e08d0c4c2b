#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "VelmoraDomain/session/PhoneSignInAttempt.h"
#include "VelmoraDomain/session/PhoneSignInGrant.h"
#include "VelmoraDomain/session/SignInFailure.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The check of the address the sign-in page ends on. The address carries a
// code: it is never printed or stored.
struct PhoneSignInCallback {
    // The grant of a callback on the control origin's "/ios/callback" whose
    // state is the attempt's, or the failure it reports.
    static std::expected<PhoneSignInGrant, SignInFailure> grant(const Url& callback,
                                                               const PhoneSignInAttempt& attempt,
                                                               const WebOrigin& control);
    // The computer named by an issuer text, accepted only in its canonical
    // form: "https://" + lower-case host [+ ":" + non-default port], nothing else.
    static std::optional<WebOrigin> issuerOrigin(std::string_view text);
};

}  // namespace velmora
