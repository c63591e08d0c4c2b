#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora {

enum class DownloadFolderFailure {
    unavailable,  // no place for the folder is known (no home directory)
    unsafe,       // the folder is a symbolic link, not a directory, or not the user's own
    cannotCreate, // the folder or the download's own folder could not be made
};

std::string_view toText(DownloadFolderFailure failure);

// Where downloads wait until the owner saves them: one fresh folder per
// download, named by a random UUID, directly inside `root`. Nothing on the
// way follows a symbolic link planted inside the folder.
class DownloadFolder {
public:
    explicit DownloadFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The application's folder: "VelmoraDownloads" in the user's private
    // cache directory, worked out once per process.
    static const DownloadFolder& temporary();
    // $XDG_CACHE_HOME/velmora/VelmoraDownloads, or $HOME/.cache/... when the
    // former is unset or not absolute; nothing without an absolute home.
    static std::optional<std::filesystem::path> temporaryRoot(const char* xdgCacheHome, const char* home);

    // Creates root/UUID/ (and root with its missing parents, all mode 0700)
    // and gives root/UUID/<safe name>; the file itself is left to the writer.
    std::expected<std::filesystem::path, DownloadFolderFailure> destination(
        std::optional<std::string_view> suggestedName) const;

    // Deletes the download folder that holds `file` when that folder lies
    // directly in root; any other address is left alone. Errors are ignored.
    void remove(const std::filesystem::path& file) const;

    // Deletes root with everything in it; errors are ignored.
    void removeAll() const;

    bool operator==(const DownloadFolder&) const = default;

private:
    std::filesystem::path root_;
};

}  // namespace velmora
