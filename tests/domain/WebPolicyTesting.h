#pragma once

// Addresses written out in tests, and the navigation policy of a signed-in
// owner as the web-page tests build it.

#include <stdexcept>
#include <string>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora::webtest {

// A test's own address is valid: one that does not parse is a mistake in
// the test and stops it.
inline WebOrigin origin(const char* text) {
    auto parsed = WebOrigin::parse(text);
    if (!parsed) throw std::invalid_argument(text);
    return *parsed;
}

inline Url url(const std::string& text) {
    auto parsed = Url::parse(text);
    if (!parsed) throw std::invalid_argument(text);
    return *parsed;
}

inline WebNavigationPolicy livePolicy() {
    return WebNavigationPolicy(origin("https://computer.example"), origin("https://control.example"));
}

}  // namespace velmora::webtest
