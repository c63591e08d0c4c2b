/*
 * Answers each query with the empty result, ignoring the origin and the stop token.
 */
#include "VelmoraApp/models/NoWaitingClients.h"

namespace velmora {

WaitingClients NoWaitingClients::waitingClients(const WebOrigin&, std::stop_token) {
    return WaitingClients::none();
}

}  // namespace velmora
