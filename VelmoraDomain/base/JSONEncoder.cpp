#include "VelmoraDomain/base/JSONEncoder.h"

#include <cmath>
#include <cstdint>

namespace velmora {

std::string JSONEncoder::encode(const nlohmann::json& value) const {
    // nlohmann's objects are ordered maps, so keys come out sorted. Invalid
    // UTF-8 is replaced rather than thrown: encoding has no failure path.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json JSONEncoder::date(Date date) const {
    const double seconds = date.secondsSince1970;
    constexpr double limit = 9007199254740992.0;  // 2^53: every whole double below is exact
    if (std::isfinite(seconds) && std::trunc(seconds) == seconds && std::fabs(seconds) < limit) {
        return static_cast<std::int64_t>(seconds);
    }
    return seconds;
}

JSONEncoder makeJSONEncoder() { return JSONEncoder{}; }

}  // namespace velmora
