/*
 * Defines the shell's tabs and their text form; shellTabFromText finds only tabs listed in
 * allShellTabs, so extend both together.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

enum class ShellTab { home, agent, settings };

inline constexpr std::array<ShellTab, 3> allShellTabs{ShellTab::home, ShellTab::agent, ShellTab::settings};

std::string_view toText(ShellTab tab);
std::optional<ShellTab> shellTabFromText(std::string_view text);

}  // namespace velmora
