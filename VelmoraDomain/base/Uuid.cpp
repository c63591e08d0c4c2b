/*
 * Draws 16 random bytes, overwrites the bits that the UUID format fixes, and writes the result out
 * as hexadecimal text.
 */
#include "VelmoraDomain/base/Uuid.h"

#include "VelmoraDomain/base/Crypto.h"

namespace velmora {

std::string randomUUID() {
    Bytes bytes = secureRandomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen goes before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace velmora
