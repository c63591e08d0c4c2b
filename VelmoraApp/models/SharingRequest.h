#pragma once

#include <ostream>
#include <string>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// One showing of the sharing sheet: the panel's address and an identity of
// its own, so that an exit of an earlier showing can be told apart.
struct SharingRequest {
    std::string id;  // a fresh UUID per request
    Url link;        // the sharing panel's address

    SharingRequest(std::string id, Url link) : id(std::move(id)), link(std::move(link)) {}
    // A request with a new random id.
    static SharingRequest make(Url link);

    bool operator==(const SharingRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SharingRequest& request);

}  // namespace velmora
