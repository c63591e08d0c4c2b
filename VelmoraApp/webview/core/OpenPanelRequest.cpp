/*
 * Turns a panel's outcome into the page's answer.
 */
#include "VelmoraApp/webview/core/OpenPanelRequest.h"

#include <utility>

namespace velmora {

OpenPanelRequest::Answer OpenPanelRequest::answer(bool accepted, std::vector<std::filesystem::path> chosen) const {
    if (!accepted || chosen.empty()) {
        return cancelled();
    }
    if (!allowsMultipleSelection_) {
        // The list is not empty here, so this only ever shortens it.
        chosen.resize(1);
    }
    return chosen;
}

}  // namespace velmora
