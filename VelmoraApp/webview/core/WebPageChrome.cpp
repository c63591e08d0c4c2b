/*
 * Prepares what a page reports for display around it: the title loses its outer spaces, and the
 * theme colour is judged dark or light by its luminance.
 */
#include "VelmoraApp/webview/core/WebPageChrome.h"

#include <cmath>
#include <string_view>

namespace velmora {

namespace {

// ASCII white space and line ends, and the Unicode spaces pages put around
// titles (no-break space, line and paragraph separators, ideographic space).
constexpr std::string_view unicodeSpaces[] = {"\u0085", "\u00A0", "\u2028", "\u2029", "\u3000", "\u202F"};

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Passes repeat until one removes nothing, so mixed spaces go in any order: a space, a no-break
// space and a space before "Hi" take two passes, and a third ends the loop. Spaces inside the
// title stay.
std::string trimmed(std::string_view text) {
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        if (isAsciiSpace(text.front())) {
            text.remove_prefix(1);
            changed = true;
        } else if (isAsciiSpace(text.back())) {
            text.remove_suffix(1);
            changed = true;
        }
        for (std::string_view space : unicodeSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return std::string(text);
}

// Undoes the sRGB curve, because luminance is a weighted sum of linear light: 0.5 becomes about
// 0.214.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

WebPageChrome WebPageChrome::make(const std::optional<std::string>& title, std::optional<PageColor> themeColor,
                                  double progress, bool isLoading) {
    WebPageChrome chrome;
    if (title) {
        std::string text = trimmed(*title);
        if (!text.empty()) {
            chrome.title = std::move(text);
        }
    }
    // Without a colour this is false, so false alone does not mean that the page declared a light
    // one.
    chrome.themeIsDark = themeColor && isDark(*themeColor);
    chrome.themeColor = themeColor;
    chrome.progress = progress;
    chrome.isLoading = isLoading;
    return chrome;
}

bool WebPageChrome::isDark(const PageColor& color) {
    const double luminance =
        0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
    return luminance < 0.4;
}

}  // namespace velmora
