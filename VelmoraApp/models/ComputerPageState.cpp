/*
 * Keeps the last reported load state, which decides the counter a new reload request moves.
 */
#include "VelmoraApp/models/ComputerPageState.h"

namespace velmora {

bool ComputerPageState::setLoadState(HomeLoadState state) {
    // Taken before the assignment: loading to loaded returns true, loaded to failed false.
    const bool could = canReload();
    loadState_ = state;
    return could != canReload();
}

bool ComputerPageState::setReloadRequest(int reloadRequest) {
    if (reloadRequest == reloadRequest_) return false;
    // Stored even while loading, so a request made then is dropped, not deferred.
    reloadRequest_ = reloadRequest;
    switch (loadState_) {
        case HomeLoadState::loading:
            return false;
        case HomeLoadState::loaded:
            ++reloadGeneration_;
            return true;
        case HomeLoadState::failed:
        case HomeLoadState::notOffered:
            ++loadGeneration_;
            return true;
    }
    return false;
}

}  // namespace velmora
