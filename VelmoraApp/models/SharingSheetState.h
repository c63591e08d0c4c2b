#pragma once

#include <cstdint>
#include <optional>

#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraDomain/send/SharingPanelVisit.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

// What one showing of the sharing sheet keeps: how far its panel has
// loaded, how often it was asked to load again, and the visit that decides
// when the owner has moved on. A new showing starts a new state.
class SharingSheetState {
public:
    explicit SharingSheetState(WebNavigationPolicy policy) : visit_(std::move(policy)) {}

    HomeLoadState loadState() const { return loadState_; }
    std::int64_t loadGeneration() const { return loadGeneration_; }
    const SharingPanelVisit& visit() const { return visit_; }

    void setLoadState(HomeLoadState state) { loadState_ = state; }
    // "Try Again": the panel loads again from the start.
    void retry() { ++loadGeneration_; }
    // The web view shows `location` now (also when it shows none). The visit
    // takes it first, arriving when it is the panel; the exit, if any, is
    // what the sheet reports. Every later location is judged the same way.
    std::optional<SharingPanelExit> locationChanged(const std::optional<Url>& location) {
        return visit_.exit(location);
    }

private:
    HomeLoadState loadState_ = HomeLoadState::loading;
    std::int64_t loadGeneration_ = 0;
    SharingPanelVisit visit_;
};

}  // namespace velmora
