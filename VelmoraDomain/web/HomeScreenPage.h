#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// A page of the computer that the owner can install as a web application.
struct HomeScreenPage {
    enum class Kind { home, thing };

    Kind kind;
    // The address the installed application opens; also the page's identity in lists.
    Url url;

    const Url& id() const { return url; }

    // What the install-as-web-application sheet shows: the decoded host, followed by the
    // decoded path unless that is exactly "/". A part whose decoded text
    // would not read honestly (ill-formed UTF-8, controls, bidi overrides,
    // invisible characters) is shown still encoded.
    std::string address() const;

    bool operator==(const HomeScreenPage&) const = default;
};

std::string_view toText(HomeScreenPage::Kind kind);
std::ostream& operator<<(std::ostream& out, const HomeScreenPage& page);

}  // namespace velmora

template <>
struct std::hash<velmora::HomeScreenPage> {
    std::size_t operator()(const velmora::HomeScreenPage& page) const noexcept;
};
