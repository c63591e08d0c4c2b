#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Redacted.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// Where the computer wants one item's bytes: an address below its uploads
// endpoint, "<uploads>/<phone>/<slot>", and the bearer token that upload
// carries. `phone` is the first piece below the endpoint; the sender records
// it as the item's sender. Carries a token: prints redacted.
struct UploadSlot {
    Url url;
    std::string token;
    std::string phone;

    UploadSlot(Url url, std::string token, std::string phone)
        : url(std::move(url)), token(std::move(token)), phone(std::move(phone)) {}

    // The slot the computer offered, when it passes every check: an absolute
    // address without user information, query or fragment, on exactly the
    // computer's origin, whose path (percent-decoded, a final "/" left out)
    // is the uploads endpoint's path, "/", and two non-empty pieces that are
    // neither "." nor ".." nor hide a "/"; and a token that is not empty.
    // The address is kept exactly as written: it is what the upload is sent to.
    static std::optional<UploadSlot> checked(std::string_view uri, std::string token, const WebOrigin& computer,
                                             const Url& uploadsEndpoint);

    bool operator==(const UploadSlot&) const = default;
};

VELMORA_REDACTED_DESCRIPTION(UploadSlot, "<redacted upload slot>")

}  // namespace velmora
