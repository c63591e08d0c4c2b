#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace velmora {

// A colour a page declares, as sRGB components from 0 to 1.
struct PageColor {
    double red;
    double green;
    double blue;
    double alpha;

    PageColor(double red, double green, double blue, double alpha = 1)
        : red(red), green(green), blue(blue), alpha(alpha) {}
    bool operator==(const PageColor&) const = default;
};

// What the window around a page shows of it: title, theme colour, progress.
struct WebPageChrome {
    std::optional<std::string> title;
    std::optional<PageColor> themeColor;
    bool themeIsDark = false;
    double progress = 0;
    bool isLoading = false;

    // The empty chrome, which pages hold before their first report.
    WebPageChrome() = default;
    // Trims the title (an empty one counts as none) and judges the colour.
    static WebPageChrome make(const std::optional<std::string>& title, std::optional<PageColor> themeColor,
                              double progress, bool isLoading);

    // Relative luminance below 0.4; alpha is ignored.
    static bool isDark(const PageColor& color);

    bool operator==(const WebPageChrome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WebPageChrome& chrome) {
    return out << "WebPageChrome(" << chrome.title.value_or("<none>") << ", dark " << chrome.themeIsDark
               << ", progress " << chrome.progress << ", loading " << chrome.isLoading << ")";
}

}  // namespace velmora
