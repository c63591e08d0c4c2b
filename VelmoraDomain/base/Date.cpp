/*
 * Reads the system clock, which can jump backwards when it is adjusted.
 */
#include "VelmoraDomain/base/Date.h"

#include <chrono>

namespace velmora {

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

}  // namespace velmora
