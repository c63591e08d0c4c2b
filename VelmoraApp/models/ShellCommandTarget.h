#pragma once

#include <functional>
#include <vector>

#include "VelmoraDomain/web/ShellTab.h"

namespace velmora {

// What the menu commands act on: the shell of the window in front, as it is
// at this moment. The shell publishes a new one whenever its selection or a
// page's command state changes; without a shell there is none.
struct ShellCommandTarget {
    // In tab order: home, agent, settings, or home, settings.
    std::vector<ShellTab> tabs;
    bool canGoBack = false;
    bool canReload = false;
    std::function<void(ShellTab)> select = [](ShellTab) {};
    std::function<void()> back = [] {};
    std::function<void()> reload = [] {};
};

}  // namespace velmora
