#pragma once

#include <cstdint>

#include "VelmoraApp/webview/core/HomeLoadState.h"

namespace velmora {

// What a computer settings page keeps of its own: the web view's load
// state and the request counters it hands the web view, which only grow.
// Main thread only.
class ComputerPageState {
public:
    explicit ComputerPageState(int reloadRequest) : reloadRequest_(reloadRequest) {}

    HomeLoadState loadState() const { return loadState_; }
    std::int64_t loadGeneration() const { return loadGeneration_; }
    std::int64_t reloadGeneration() const { return reloadGeneration_; }
    // Whether the shell's Reload applies now.
    bool canReload() const { return loadState_ != HomeLoadState::loading; }

    // The web view's report. True when canReload() changed with it.
    bool setLoadState(HomeLoadState state);
    // "Try Again": the document loads again from the start.
    void retry() { ++loadGeneration_; }
    // The shell's reload counter. A new value reloads a shown page, loads a
    // page that did not open again from the start, and leaves a page that
    // is still loading alone. True when a counter of the web view moved.
    bool setReloadRequest(int reloadRequest);

private:
    HomeLoadState loadState_ = HomeLoadState::loading;
    std::int64_t loadGeneration_ = 0;
    std::int64_t reloadGeneration_ = 0;
    int reloadRequest_;
};

}  // namespace velmora
