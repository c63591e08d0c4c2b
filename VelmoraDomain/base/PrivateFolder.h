#pragma once

#include <expected>
#include <filesystem>

namespace velmora {

// Why one of the program's folders could not be made private.
enum class PrivateFolderFailure {
    unsafe,        // a symbolic link, not a folder, or another user's
    cannotCreate,  // making it or setting its mode failed
};

// A folder of the program's under the user's data, cache or config folder,
// which only its owner may enter: folders in it mode 0700, files without
// any group or other permission. Nothing here follows a symbolic link.
class PrivateFolder {
public:
    explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // Makes the folder (and missing parents) with mode 0700 and sets its own
    // mode to 0700, whatever the umask. Links above it are the user's own
    // layout and are followed; the folder itself being a link is refused.
    std::expected<void, PrivateFolderFailure> prepare() const;

    // prepare(), then walks everything inside: folders become 0700, files
    // and other entries lose their group and other bits. Links are left
    // alone and never followed; another user's entries are not touched.
    // Fails with the first errno met, after finishing the walk. A walk that
    // went through leaves its record in the folder (walkRecordName).
    std::expected<void, int> tighten() const;

    // prepare(), and the walk of tighten() only where it can still find
    // something open: in a folder without the record of an earlier walk, or
    // one that was itself found open (restored or copied in from elsewhere).
    // What is written into the folder later is private through the umask,
    // so one walk a folder suffices. Whether the walk ran; the failure of
    // tighten().
    std::expected<bool, int> tightenOnce() const;

    // The record, in the folder itself: made with the folder, it goes with it.
    static constexpr const char* walkRecordName = ".velmora-private";

private:
    std::filesystem::path path_;
};

}  // namespace velmora
