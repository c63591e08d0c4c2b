/*
 * Builds form bodies by walking each value one UTF-8 character at a time and either copying its
 * bytes or percent-encoding them. Names pass through unchanged, so the caller must supply names
 * that need no escaping.
 */
#include "VelmoraDomain/base/FormEncoding.h"

#include <unicode/utf8.h>

#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {
namespace {

void escapeBytes(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
}

}  // namespace

std::string formEncodedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const auto length = static_cast<int32_t>(value.size());
    int32_t index = 0;
    while (index < length) {
        const int32_t start = index;
        UChar32 scalar = 0;
        // Moves index past the character just read and sets scalar negative for malformed input,
        // so piece covers exactly the bytes consumed either way.
        U8_NEXT(bytes, index, length, scalar);
        const std::string_view piece = value.substr(static_cast<std::size_t>(start),
                                                    static_cast<std::size_t>(index - start));
        const bool kept = scalar >= 0 && (isAlphanumeric(static_cast<char32_t>(scalar)) || scalar == '-' ||
                                          scalar == '.' || scalar == '_' || scalar == '~');
        // A kept "é" stays as two bytes, while a space becomes "%20" and "+" becomes "%2B".
        if (kept)
            out.append(piece);
        else
            escapeBytes(out, piece);
    }
    return out;
}

std::string formEncodedBody(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Even an empty name and value add "=", so the body is empty only before the first pair.
        if (!body.empty()) body.push_back('&');
        body += name;
        body.push_back('=');
        body += formEncodedValue(value);
    }
    return body;
}

}  // namespace velmora
