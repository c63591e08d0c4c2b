/*
 * Names the two root pages and converts them to text and back; both directions must keep the same
 * spellings for a round trip to work.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace velmora {

// Which root page a web tab of the shell shows.
enum class TabPage { home, agent };

inline std::string_view toText(TabPage page) {
    switch (page) {
        case TabPage::home:
            return "home";
        case TabPage::agent:
            return "agent";
    }
    return "home";
}

inline std::optional<TabPage> tabPageFromText(std::string_view text) {
    if (text == "home") return TabPage::home;
    if (text == "agent") return TabPage::agent;
    // Matching is exact, so "Home" or an empty text gives no page.
    return std::nullopt;
}

inline std::ostream& operator<<(std::ostream& out, TabPage page) { return out << toText(page); }

}  // namespace velmora
