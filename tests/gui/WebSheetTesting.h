#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <webkit/webkit.h>

#include "VelmoraApp/ui/sheets/WebAuthenticationSheet.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WidgetSnapshot.h"

namespace velmora::sheettest {

// The sheets reach the fake servers as "localhost", a name their
// certificates cover and that WebKit resolves without help.
inline constexpr const char* serverHost = "localhost";

inline WebAuthenticationSheetOptions trusting(const TestLeaf& leaf) {
    std::ifstream file(leaf.certificateFile());
    std::stringstream pem;
    pem << file.rdbuf();
    WebAuthenticationSheetOptions options;
    options.trustedCertificates.push_back({serverHost, pem.str()});
    return options;
}

// Whether the sheet shows a page with this title, fully loaded.
inline bool showsPage(const WebAuthenticationSheet* sheet, const std::string& title) {
    if (sheet == nullptr || !sheet->get_visible()) return false;
    WebKitWebView* view = sheet->webView();
    const char* shown = webkit_web_view_get_title(view);
    return !webkit_web_view_is_loading(view) && shown != nullptr && title == shown;
}

// Runs a script in the shown page, as a person's click would act.
inline void runScript(const WebAuthenticationSheet* sheet, const std::string& script) {
    webkit_web_view_evaluate_javascript(sheet->webView(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// A picture of the sheet once the web process has painted its page: the
// page's first frames reach the view a little after the load has finished.
inline std::optional<WidgetSnapshot> pictureOfPage(WebAuthenticationSheet& sheet) {
    std::optional<WidgetSnapshot> picture;
    MainLoopPump::runUntil([&] {
        picture = WidgetSnapshot::take(sheet);
        if (!picture) return false;
        const auto background = picture->pixel(picture->width() / 2, picture->height() - 20).rgb();
        // Any pixel of the page's body that differs from its background: text.
        for (int y = 60; y < picture->height() / 2; ++y) {
            for (int x = 10; x < picture->width() - 10; ++x) {
                if (!WidgetSnapshot::near(picture->pixel(x, y).rgb(), background, 40)) return true;
            }
        }
        return false;
    });
    return picture;
}

}  // namespace velmora::sheettest
