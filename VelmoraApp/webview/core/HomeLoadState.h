#pragma once

#include <ostream>
#include <string_view>

namespace velmora {

// What a web view of the owner's computer reports about its page; the views
// that host one lay their overlay by it.
enum class HomeLoadState { loading, loaded, failed, notOffered };

inline std::string_view toText(HomeLoadState state) {
    switch (state) {
        case HomeLoadState::loading:
            return "loading";
        case HomeLoadState::loaded:
            return "loaded";
        case HomeLoadState::failed:
            return "failed";
        case HomeLoadState::notOffered:
            return "notOffered";
    }
    return "loading";
}

inline std::ostream& operator<<(std::ostream& out, HomeLoadState state) { return out << toText(state); }

}  // namespace velmora
