/*
 * Validates, converts, classifies and splits Unicode text. One strict decoder decides what
 * well-formed UTF-8 is, and the validity check, the decoding and the grapheme splitting all rest
 * on it. Character properties, lower case and cluster boundaries come from ICU. The grapheme
 * functions all build on one splitter, which passes well-formed runs to a break iterator kept per
 * thread and isolates bytes that do not decode.
 */
#include "VelmoraDomain/base/UnicodeText.h"

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace velmora {

namespace {

// Decodes one scalar at `pos`; returns its length in bytes, 0 when the
// sequence there is ill-formed (Unicode's table 3-7 of well-formed forms).
std::size_t decodeOne(std::string_view text, std::size_t pos, char32_t& scalar) {
    // Goes through unsigned char because plain char may be signed, and a byte such as 0xC3 would
    // then compare as negative. The caller must keep `pos` inside the text.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        scalar = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII. Bytes 0x80 to
    // 0xBF are continuation bytes and fall through to the final refusal.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is ill-formed; this also keeps the loop below from
    // reading past the end.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        // Only the second byte has a narrowed range; later ones may be anything from 0x80 to 0xBF.
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 * 64 + 0x29 is
        // 233, U+00E9. After a failure `scalar` may hold a partial value and must not be used.
        scalar = (scalar << 6) | (next & 0x3F);
    }
    return length;
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Opening a break iterator loads rules; each thread keeps one.
UBreakIterator* characterBreaks() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorClose>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return iterator.get();
}

// Appends the grapheme clusters of well-formed UTF-8.
void appendClusters(std::string_view valid, std::vector<std::string>& out) {
    if (valid.empty()) return;
    UBreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    if (breaks != nullptr && U_SUCCESS(status)) ubrk_setUText(breaks, text, &status);
    if (breaks == nullptr || U_FAILURE(status)) {
        // Without ICU's rules, fall back to one cluster per scalar.
        utext_close(text);
        char32_t scalar = 0;
        for (std::size_t pos = 0; pos < valid.size();) {
            // Cannot be 0, since the input is well-formed; otherwise this loop would never
            // advance.
            const std::size_t length = decodeOne(valid, pos, scalar);
            out.emplace_back(valid.substr(pos, length));
            pos += length;
        }
        return;
    }
    // With UTF-8 UText the boundaries are byte offsets.
    int32_t start = ubrk_first(breaks);
    for (int32_t end = ubrk_next(breaks); end != UBRK_DONE; start = end, end = ubrk_next(breaks)) {
        out.emplace_back(valid.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    // Detach the iterator from text that is about to go away.
    UErrorCode resetStatus = U_ZERO_ERROR;
    UText* empty = utext_openUTF8(nullptr, "", 0, &resetStatus);
    ubrk_setUText(breaks, empty, &resetStatus);
    utext_close(empty);
    utext_close(text);
}

}  // namespace

// Each scalar takes at least one byte, so reserving the byte count avoids any regrowth. Empty text
// gives an empty string, not nullopt.
std::optional<std::u32string> decodeUtf8(std::string_view utf8) {
    std::u32string scalars;
    scalars.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t scalar = 0;
        const std::size_t length = decodeOne(utf8, pos, scalar);
        if (length == 0) return std::nullopt;
        scalars.push_back(scalar);
        pos += length;
    }
    return scalars;
}

// The lead byte carries the length and the top bits, each following byte six more. U+20AC takes
// the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
std::string encodeUtf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        // Not a scalar value: written as U+FFFD rather than as ill-formed bytes.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    char32_t scalar = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decodeOne(text, pos, scalar);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

// The mask macro turns the category into a single bit, so one AND tests all three groups. Marks
// count, so an "e" followed by the combining accent U+0301 passes as a whole.
bool isAlphanumeric(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Covers U+0000 to U+001F and U+007F to U+009F. Invisible format characters such as U+200B are not
// included; isDefaultIgnorable finds those.
bool isControl(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_CONTROL_CHAR;
}

bool isBidiControl(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_BIDI_CONTROL) != 0;
}

bool isDefaultIgnorable(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

// Includes the no-break space U+00A0 and also tab and line feed, which isControl reports as well.
bool isWhitespace(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
}

// Works in three steps: UTF-8 to UTF-16, lower-casing, and back to UTF-8. If any step fails, the
// input is returned unchanged, ill-formed bytes included.
std::string lowercased(std::string_view utf8) {
    if (utf8.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes: up to three bytes give one unit, four
    // bytes give two.
    std::u16string wide(utf8.size(), u'\0');
    int32_t wideLength = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    wide.resize(static_cast<std::size_t>(wideLength));

    // The root locale: the same result whatever the user's language.
    std::u16string lower(wide.size(), u'\0');
    status = U_ZERO_ERROR;
    int32_t lowerLength = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                       static_cast<int32_t>(wide.size()), "", &status);
    // Lower case can be longer: U+0130 becomes "i" plus U+0307, two units from one. ICU reports
    // the length it needs, and the status must be cleared before the retry because ICU calls
    // return at once on a failed status.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.assign(static_cast<std::size_t>(lowerLength), u'\0');
        status = U_ZERO_ERROR;
        lowerLength = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                   static_cast<int32_t>(wide.size()), "", &status);
    }
    if (U_FAILURE(status)) return std::string(utf8);
    lower.resize(static_cast<std::size_t>(lowerLength));

    // One UTF-16 unit gives at most three bytes, and a surrogate pair gives four for two units, so
    // this always fits.
    std::string out(lower.size() * 3, '\0');
    int32_t outLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, lower.data(),
                static_cast<int32_t>(lower.size()), &status);
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

// The pieces joined together give back the input exactly, which droppingLastGrapheme relies on.
// For "ab", a byte 0xFF and "c", the result is "a", "b", the lone byte and "c".
std::vector<std::string> graphemeClusters(std::string_view utf8) {
    std::vector<std::string> clusters;
    // Well-formed runs go to ICU; every byte where the text breaks stands alone.
    std::size_t runStart = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t scalar = 0;
        const std::size_t length = decodeOne(utf8, pos, scalar);
        if (length != 0) {
            pos += length;
            continue;
        }
        // Flushes the good run before the bad byte, to keep the order. The run is empty when two
        // bad bytes follow each other, and appendClusters then adds nothing.
        appendClusters(utf8.substr(runStart, pos - runStart), clusters);
        clusters.emplace_back(utf8.substr(pos, 1));
        ++pos;
        runStart = pos;
    }
    appendClusters(utf8.substr(runStart), clusters);
    return clusters;
}

std::size_t graphemeCount(std::string_view utf8) {
    return graphemeClusters(utf8).size();
}

// A count beyond the end gives the whole text. The split covers all of the text even when `count`
// is small.
std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    std::string out;
    const std::vector<std::string> clusters = graphemeClusters(utf8);
    for (std::size_t i = 0; i < clusters.size() && i < count; ++i) out += clusters[i];
    return out;
}

std::string droppingLastGrapheme(std::string_view utf8) {
    const std::vector<std::string> clusters = graphemeClusters(utf8);
    if (clusters.empty()) return {};
    // Sizes are in bytes, and the last cluster is the tail of the input, so cutting its length
    // removes it whole: "e" with U+0301 loses three bytes.
    return std::string(utf8.substr(0, utf8.size() - clusters.back().size()));
}

}  // namespace velmora
