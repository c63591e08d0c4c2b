/*
 * Formats a signed byte count as short text, keeping to integers except for the part left over
 * after dividing by the unit. Counts below 1000 are written exactly. Larger ones take the biggest
 * unit that fits, become an integer that includes the unit's decimals, and move up a unit if
 * rounding reaches 1000. That integer is then split back into whole part and decimals.
 */
#include "VelmoraDomain/base/ByteCountText.h"

#include <array>
#include <cmath>
#include <string_view>

namespace velmora {

namespace {

// The index is the power of 1000. Seven names are enough, since the largest magnitude, 2^63, is
// about 9.2 EB.
constexpr std::array<std::string_view, 7> unitNames{"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};

int fractionDigits(std::size_t unit) {
    if (unit <= 1) return 0;
    return unit == 2 ? 1 : 2;
}

// Callers stay at or below 1000^6 = 10^18, which fits 64 bits; 1000^7 would overflow.
std::uint64_t powerOf(std::uint64_t base, std::size_t exponent) {
    std::uint64_t result = 1;
    for (std::size_t i = 0; i < exponent; ++i) result *= base;
    return result;
}

// The count in `unit`, scaled by 10^digits and rounded half up. Split into
// quotient and remainder so that no step overflows 64 bits.
std::uint64_t scaledCount(std::uint64_t bytes, std::size_t unit, int digits) {
    const std::uint64_t divisor = powerOf(1000, unit);
    const std::uint64_t scale = powerOf(10, static_cast<std::size_t>(digits));
    const std::uint64_t whole = bytes / divisor;
    const long double fraction = static_cast<long double>(bytes % divisor) / static_cast<long double>(divisor);
    return whole * scale + static_cast<std::uint64_t>(std::floor(fraction * static_cast<long double>(scale) + 0.5L));
}

}  // namespace

std::string byteCountText(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Adding 1 before negating keeps the smallest int64 in range: its negation alone would
    // overflow.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude == 1) return sign + "1 byte";
    if (magnitude < 1000) return sign + std::to_string(magnitude) + " bytes";

    std::size_t unit = 1;
    while (unit + 1 < unitNames.size() && magnitude >= powerOf(1000, unit + 1)) ++unit;
    int digits = fractionDigits(unit);
    // For 67,108,864 bytes, unit 2 with one digit gives 671, later split into 67 and 1.
    std::uint64_t scaled = scaledCount(magnitude, unit, digits);
    // Rounding may reach the next unit: 999,999 bytes read "1 MB", not "1000 KB".
    if (unit + 1 < unitNames.size() && scaled >= 1000 * powerOf(10, static_cast<std::size_t>(digits))) {
        ++unit;
        digits = fractionDigits(unit);
        scaled = scaledCount(magnitude, unit, digits);
    }

    const std::uint64_t scale = powerOf(10, static_cast<std::size_t>(digits));
    std::string text = sign + std::to_string(scaled / scale);
    std::string fraction;
    if (digits > 0) {
        fraction = std::to_string(scaled % scale);
        // The remainder loses its leading zeros: 1,050,000,000 bytes scale to 105, whose remainder
        // 5 must become "05" to read "1.05 GB".
        fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + " " + std::string(unitNames[unit]);
}

}  // namespace velmora
