#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Rules for files the computer's pages offer for download.
struct WebDownload {
    WebDownload() = delete;

    // Whether a "Content-Disposition" header asks for a download: its first
    // ";"-separated token, trimmed, is "attachment" in any letter case.
    static bool isAttachment(std::optional<std::string_view> contentDisposition);

    // A file name that is safe to create inside a download's own folder: the
    // last path part of the suggestion, without control or bidi-control
    // characters and leading dots, at most 200 bytes, "download" when nothing
    // is left.
    static std::string filename(std::optional<std::string_view> suggestedName);

    static constexpr std::size_t maximumNameBytes = 200;
    static constexpr std::size_t maximumExtensionBytes = 20;
};

}  // namespace velmora
