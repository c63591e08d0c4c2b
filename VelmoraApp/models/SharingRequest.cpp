/*
 * Gives each new request a random id, so two requests for the same link still compare unequal.
 */
#include "VelmoraApp/models/SharingRequest.h"

#include "VelmoraDomain/base/Uuid.h"

namespace velmora {

SharingRequest SharingRequest::make(Url link) { return SharingRequest(randomUUID(), std::move(link)); }

std::ostream& operator<<(std::ostream& out, const SharingRequest& request) {
    return out << "SharingRequest(" << request.id << ", " << request.link.text() << ")";
}

}  // namespace velmora
