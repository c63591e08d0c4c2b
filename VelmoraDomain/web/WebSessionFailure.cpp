/*
 * Maps web-session failures to text and back through one table, which the stream operator also
 * uses by way of toText.
 */
#include "VelmoraDomain/web/WebSessionFailure.h"

#include <array>
#include <ostream>
#include <utility>

namespace velmora {
namespace {

// A new enumerator needs a row here and a larger size. Without one it would print as "unreachable"
// and be read back as that failure.
constexpr std::array<std::pair<WebSessionFailure, std::string_view>, 4> names{{
    {WebSessionFailure::signedOut, "signedOut"},
    {WebSessionFailure::unsupported, "unsupported"},
    {WebSessionFailure::unreachable, "unreachable"},
    {WebSessionFailure::keyringFailed, "keyringFailed"},
}};

}  // namespace

std::string_view toText(WebSessionFailure value) {
    for (const auto& [item, text] : names)
        if (item == value) return text;
    return "unreachable";
}

std::optional<WebSessionFailure> webSessionFailureFromText(std::string_view text) {
    for (const auto& [item, name] : names)
        if (name == text) return item;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, WebSessionFailure value) { return out << toText(value); }

}  // namespace velmora
