#pragma once

#include <ostream>

namespace velmora {

// Whether the Back and Reload menu commands apply to a tab's page; the page
// reports it whenever it changes.
struct PageCommandState {
    bool canGoBack = false;
    bool canReload = false;

    bool operator==(const PageCommandState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PageCommandState& state) {
    return out << "{canGoBack: " << state.canGoBack << ", canReload: " << state.canReload << "}";
}

}  // namespace velmora
