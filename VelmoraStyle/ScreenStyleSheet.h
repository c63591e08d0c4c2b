#pragma once

#include <string>
#include <string_view>

#include "VelmoraStyle/DesignTokens.h"

namespace velmora {

// Style sheets of single screens beside the design tokens' own: each is
// added to the default display once per process, at the same priority as
// the tokens, and names the tokens' colours (which follow the appearance).
class ScreenStyleSheet {
public:
    // Adds `css` under `key` unless a sheet with that key is already there.
    // Main thread; does nothing without a display.
    static void install(std::string_view key, const std::string& css);

    // "@velmora_ink": a token's colour inside a style sheet.
    static std::string color(PaletteColor token) { return "@" + token.cssColorName(); }
};

}  // namespace velmora
