#include "VelmoraDomain/web/WebSessionExchange.h"

#include <cctype>

#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {
namespace {

constexpr std::size_t maximumBytes = 2048;

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Escapes that could smuggle a separator, a control character or a second
// round of decoding past the computer: ".", "/", "?", "\", "#", "%", %00-%1F, %7F.
bool hasForbiddenEscape(std::string_view path) {
    for (std::size_t i = 0; i + 2 < path.size(); ++i) {
        if (path[i] != '%' || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2])) continue;
        const int value = hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]);
        switch (value) {
            case 0x2e: case 0x2f: case 0x3f: case 0x5c: case 0x23: case 0x25: case 0x7f:
                return true;
            default:
                if (value < 0x20) return true;
        }
    }
    return false;
}

}  // namespace

std::string WebSessionExchange::destination(std::optional<std::string_view> text) {
    const std::string home(homeDestination);
    if (!text) return home;
    const std::string_view value = *text;
    if (value.size() > maximumBytes) return home;
    if (!value.starts_with('/') || value.starts_with("//")) return home;
    if (value.find('\\') != std::string_view::npos || value.find('#') != std::string_view::npos) return home;
    // Text that is not UTF-8 has no scalars to judge: refuse it with the rest.
    auto scalars = decodeUtf8(value);
    if (!scalars) return home;
    for (char32_t scalar : *scalars) {
        if (scalar < 0x20 || (scalar >= 0x7f && scalar <= 0x9f)) return home;
    }
    const std::string_view pathPart = value.substr(0, value.find('?'));
    if (pathPart == path) return home;
    if (hasForbiddenEscape(pathPart)) return home;
    return std::string(value);
}

}  // namespace velmora
