/*
 * Turns shell tabs into fixed words and back; the reverse lookup goes through toText, so both
 * directions share one spelling.
 */
#include "VelmoraDomain/web/ShellTab.h"

namespace velmora {

std::string_view toText(ShellTab tab) {
    switch (tab) {
        case ShellTab::home: return "home";
        case ShellTab::agent: return "agent";
        case ShellTab::settings: return "settings";
    }
    // Reached only by a value outside the enumerators.
    return "home";
}

std::optional<ShellTab> shellTabFromText(std::string_view text) {
    for (auto tab : allShellTabs) {
        if (toText(tab) == text) return tab;
    }
    return std::nullopt;
}

}  // namespace velmora
