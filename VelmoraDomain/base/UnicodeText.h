#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Unicode helpers on ICU.

// Strict UTF-8 decoding: nullopt on any ill-formed sequence (overlong forms,
// surrogates, truncated sequences).
std::optional<std::u32string> decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view scalars);
bool isValidUtf8(std::string_view text);

// General categories L*, M* and N*.
bool isAlphanumeric(char32_t scalar);
// General category Cc.
bool isControl(char32_t scalar);
// Bidi_Control property (LRM, RLM, ALM, embeddings, overrides, isolates).
bool isBidiControl(char32_t scalar);
// Default_Ignorable_Code_Point property (zero-width characters, joiners, variation selectors ...).
bool isDefaultIgnorable(char32_t scalar);
// White_Space property.
bool isWhitespace(char32_t scalar);

// Unicode lower case in the root locale (the same whatever the user's
// language); ill-formed bytes become U+FFFD.
std::string lowercased(std::string_view utf8);

// Grapheme clusters ("whole characters") of valid UTF-8 text, each as its
// UTF-8 bytes. Ill-formed input is split into single bytes where it breaks.
std::vector<std::string> graphemeClusters(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);
// The first `count` whole characters.
std::string graphemePrefix(std::string_view utf8, std::size_t count);
// Text without its last whole character ("" stays "").
std::string droppingLastGrapheme(std::string_view utf8);

}  // namespace velmora
