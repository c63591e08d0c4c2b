#include "VelmoraDomain/waiting/WaitingClient.h"

#include <cmath>

namespace velmora {

std::int64_t WaitingClient::minutesLeft(Date moment) const {
    // Far beyond any real expiry, and exactly representable as a double.
    constexpr double largest = 4'611'686'018'427'387'904.0;  // 2^62
    const double minutes = std::ceil((expiresAt.secondsSince1970 - moment.secondsSince1970) / 60.0);
    if (!(minutes >= 1)) return 1;  // also NaN
    if (minutes >= largest) return static_cast<std::int64_t>(largest);
    return static_cast<std::int64_t>(minutes);
}

}  // namespace velmora
