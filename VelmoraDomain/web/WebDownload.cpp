/*
 * Reads a download's header and reduces its suggested name to one that fits a single folder entry.
 * Both entry points decode bytes to scalars first, so trimming and filtering work on whole code
 * points. A name then passes through path splitting, character filtering, trimming and dot removal
 * before its length is measured, because each of those steps can shorten it.
 */
#include "VelmoraDomain/web/WebDownload.h"

#include <unicode/uchar.h>

#include <vector>

#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {

namespace {

constexpr std::string_view fallbackName = "download";

// Unicode space separators and the tab.
bool isTrimmedSpace(char32_t scalar) {
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::u32string_view trimmed(std::u32string_view text) {
    while (!text.empty() && isTrimmedSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Ill-formed bytes become U+FFFD: a name is shown to the owner as text.
std::u32string scalarsOf(std::string_view text) {
    // Valid text takes the direct route. Otherwise each grapheme cluster holding bad bytes is
    // replaced as a whole by one U+FFFD, so the second decode has well-formed input.
    if (std::optional<std::u32string> scalars = decodeUtf8(text)) return *scalars;
    std::string repaired;
    for (const std::string& cluster : graphemeClusters(text)) {
        repaired += isValidUtf8(cluster) ? cluster : "\xEF\xBF\xBD";
    }
    return decodeUtf8(repaired).value_or(std::u32string());
}

// Keeps the last non-empty piece, so "a/b/" gives "b" and "///" gives an empty view. Backslash and
// colon also separate, whatever the platform.
std::string_view lastPathPart(std::string_view name) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\:", start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) last = name.substr(start, end - start);
        start = end + 1;
    }
    return last;
}

// Drops whole characters from the end until the text fits.
std::string cutToBytes(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    const std::vector<std::string> clusters = graphemeClusters(text);
    std::size_t kept = 0;
    std::size_t count = 0;
    while (count < clusters.size() && kept + clusters[count].size() <= limit) kept += clusters[count++].size();
    // The cluster sizes add up to a byte offset, so the cut falls between characters and not
    // inside a UTF-8 sequence.
    return std::string(text.substr(0, kept));
}

std::string shortened(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    std::string base = name;
    std::string extension;
    if (dot != std::string::npos) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    // With "pdf" as the extension, 4 bytes are reserved and the base gets 196. An ending over 20
    // bytes is dropped entirely, as base already stops at the dot.
    const bool keepsExtension = !extension.empty() && extension.size() <= WebDownload::maximumExtensionBytes;
    const std::size_t reserved = keepsExtension ? extension.size() + 1 : 0;
    base = cutToBytes(base, WebDownload::maximumNameBytes - reserved);
    // A single character longer than the room left would empty the base and
    // turn the name into a hidden file such as ".pdf".
    if (base.empty()) base = fallbackName;
    return keepsExtension ? base + "." + extension : base;
}

}  // namespace

bool WebDownload::isAttachment(std::optional<std::string_view> contentDisposition) {
    if (!contentDisposition) return false;
    // The first non-empty piece between ";" separators.
    std::string_view rest = *contentDisposition;
    std::string_view first;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        first = rest.substr(0, semicolon);
        // Empty pieces are skipped, so ";;attachment" matches; a piece of spaces is not empty, so
        // " ;attachment" stops here and does not.
        if (!first.empty() || semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    const std::u32string scalars = scalarsOf(first);
    return lowercased(encodeUtf8(trimmed(scalars))) == "attachment";
}

// For example "../../.bashrc" is split to ".bashrc" and ends as "bashrc".
std::string WebDownload::filename(std::optional<std::string_view> suggestedName) {
    const std::string_view part = lastPathPart(suggestedName.value_or(std::string_view()));

    std::u32string kept;
    for (char32_t scalar : scalarsOf(part)) {
        // Bidi controls would let "photo<RLO>gpj.exe" read as "photoexe.jpg".
        if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || isBidiControl(scalar)) continue;
        kept.push_back(scalar);
    }
    // Trimming follows the filter so that a removed control character cannot hide a space or dot
    // at the start.
    std::u32string_view name = trimmed(kept);
    while (!name.empty() && name.front() == U'.') name.remove_prefix(1);

    std::string result = encodeUtf8(name);
    if (result.size() > maximumNameBytes) result = shortened(result);
    if (result.empty()) return std::string(fallbackName);
    return result;
}

}  // namespace velmora
