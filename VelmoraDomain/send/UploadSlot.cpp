#include "VelmoraDomain/send/UploadSlot.h"

#include <vector>

namespace velmora {
namespace {

std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

bool isDotPiece(std::string_view piece) { return piece == "." || piece == ".."; }

// The path percent-decoded piece by piece. Nothing when a piece cannot be
// decoded, decodes to a "/" that would move the piece boundaries, or is a
// dot piece that a server might resolve away.
std::optional<std::string> decodedPath(std::string_view rawPath) {
    std::string path;
    bool first = true;
    for (const auto& raw : splitKeepingEmpty(rawPath, '/')) {
        auto piece = percentDecode(raw);
        if (!piece || piece->find('/') != std::string::npos || isDotPiece(*piece)) return std::nullopt;
        if (!first) path += '/';
        path += *piece;
        first = false;
    }
    return path;
}

}  // namespace

std::optional<UploadSlot> UploadSlot::checked(std::string_view uri, std::string token, const WebOrigin& computer,
                                              const Url& uploadsEndpoint) {
    auto url = Url::parse(uri);
    if (!url) return std::nullopt;
    // The address goes out exactly as written, so nothing in it may mean
    // something other than what is checked here.
    if (url->hasUserInfo() || url->fragment() || !url->parts().host ||
        url->parts().host->find('%') != std::string::npos)
        return std::nullopt;
    auto origin = WebOrigin::fromURL(*url);
    if (!origin || *origin != computer) return std::nullopt;
    if (url->query()) return std::nullopt;

    auto path = decodedPath(url->path());
    auto endpointPath = percentDecode(uploadsEndpoint.path());
    if (!path || !endpointPath) return std::nullopt;
    if (path->size() > 1 && path->back() == '/') path->pop_back();
    const std::string prefix = *endpointPath + "/";
    if (!path->starts_with(prefix)) return std::nullopt;
    if (token.empty()) return std::nullopt;

    auto pieces = splitKeepingEmpty(std::string_view(*path).substr(prefix.size()), '/');
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) return std::nullopt;
    return UploadSlot(std::move(*url), std::move(token), std::move(pieces[0]));
}

}  // namespace velmora
