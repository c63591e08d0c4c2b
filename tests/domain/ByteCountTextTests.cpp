/*
 * Pins the text of byte counts with one table of inputs and expected strings, from zero to both
 * ends of the 64-bit range.
 */
#include "VelmoraDomain/base/ByteCountText.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Units step by 1000, with no decimals up to KB, one for MB and two from GB on, and trailing zeros
// dropped. Halves round away from zero: 1'050'000 gives 1.1 MB and -1500 gives -2 KB.
TEST(ByteCountText, WritesDecimalUnitsWithThePrecisionOfEachUnit) {
    const struct {
        std::int64_t bytes;
        std::string text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {1024, "1 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},  // rounding up crosses into the next unit
        {1'000'000, "1 MB"},
        {1'050'000, "1.1 MB"},
        {67'108'864, "67.1 MB"},  // 64 MiB, the standard limit
        {10'000'000, "10 MB"},
        {999'950'000, "1 GB"},
        {1'073'741'824, "1.07 GB"},
        {2'500'000'000, "2.5 GB"},
        {1'000'000'000'000, "1 TB"},
        {1'234'567'890'123'456, "1.23 PB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases) {
        // The byte count is printed on failure to tell which row broke.
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace velmora
