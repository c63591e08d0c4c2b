#include "VelmoraDomain/send/SendFilename.h"

#include <vector>

#include <unicode/utf8.h>

#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {

namespace {

constexpr std::size_t maxExtensionBytes = 16;

// UTF-8 decoding that never fails: each ill-formed piece becomes U+FFFD.
std::u32string decodeLossily(std::string_view bytes) {
    std::u32string scalars;
    scalars.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 scalar = 0;
        U8_NEXT(data, i, length, scalar);
        scalars.push_back(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar));
    }
    return scalars;
}

std::u32string trimmed(std::u32string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isWhitespace(text[start])) ++start;
    while (end > start && isWhitespace(text[end - 1])) --end;
    return std::u32string(text.substr(start, end - start));
}

// Drops whole characters from the end until stem and extension fit.
std::string shortened(std::string_view stem, std::size_t extensionBytes) {
    if (stem.size() + extensionBytes <= static_cast<std::size_t>(SendFilename::maxBytes)) return std::string(stem);
    std::vector<std::string> clusters = graphemeClusters(stem);
    std::size_t size = stem.size();
    while (!clusters.empty() && size + extensionBytes > static_cast<std::size_t>(SendFilename::maxBytes)) {
        size -= clusters.back().size();
        clusters.pop_back();
    }
    std::string out;
    out.reserve(size);
    for (const std::string& cluster : clusters) out += cluster;
    return out;
}

}  // namespace

std::string SendFilename::sanitized(std::string_view name, std::string_view fallback) {
    std::u32string kept;
    for (char32_t scalar : decodeLossily(name)) {
        // C0, DEL and C1 controls, and the bidirectional controls that could
        // make a name read as another (a reversed extension).
        if (isControl(scalar) || isBidiControl(scalar)) continue;
        kept.push_back(scalar == U'/' || scalar == U'\\' ? U'-' : scalar);
    }
    const std::u32string whole = trimmed(kept);

    std::u32string stem = whole;
    std::u32string extension;
    if (const std::size_t dot = whole.rfind(U'.'); dot != std::u32string::npos) {
        const std::u32string after = whole.substr(dot + 1);
        if (encodeUtf8(after).size() <= maxExtensionBytes) {
            stem = whole.substr(0, dot);
            if (!after.empty()) extension = U"." + after;
        }
    }

    stem = trimmed(stem);
    std::size_t dots = 0;
    while (dots < stem.size() && stem[dots] == U'.') ++dots;
    stem = trimmed(std::u32string_view(stem).substr(dots));

    const std::string extensionText = encodeUtf8(extension);
    std::string stemText = stem.empty() ? std::string(fallback) : encodeUtf8(stem);
    stemText = shortened(stemText, extensionText.size());
    // A single character too long to fit must not leave a hidden or empty name.
    if (stemText.empty()) stemText = shortened(fallback, extensionText.size());
    return stemText + extensionText;
}

}  // namespace velmora
