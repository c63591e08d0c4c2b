#pragma once

#include <compare>
#include <functional>

namespace velmora {

// An instant as seconds since 00:00:00 UTC on 1 January 1970.
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    Date adding(double seconds) const { return Date{secondsSince1970 + seconds}; }
    auto operator<=>(const Date&) const = default;
};

// The clock is injected wherever behaviour depends on time.
using Clock = std::function<Date()>;

}  // namespace velmora
