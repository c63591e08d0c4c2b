#include "VelmoraDomain/web/DownloadFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraDomain/base/FailureLog.h"
#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/base/Uuid.h"
#include "VelmoraDomain/web/WebDownload.h"

namespace velmora {

namespace {

constexpr mode_t privateMode = 0700;
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Lexically normal, without a trailing "/".
std::filesystem::path normalized(const std::filesystem::path& path) {
    std::filesystem::path result = path.lexically_normal();
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

// The folders above the root are the user's own layout (a linked cache
// directory is fine); only missing ones are made, privately. Whether it all
// worked shows when the root itself is made and opened.
void createParents(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const std::filesystem::path& component : directory.parent_path()) {
        partial /= component;
        ::mkdir(partial.c_str(), privateMode);
    }
}

// Opens the root itself, never through a link, and only when it is the
// user's own directory. `tighten` closes a folder that others could read.
std::expected<FileDescriptor, DownloadFolderFailure> openOwnDirectory(const std::filesystem::path& directory,
                                                                      bool tighten) {
    FileDescriptor fd(::open(directory.c_str(), directoryFlags));
    if (!fd.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(DownloadFolderFailure::unsafe);
        return std::unexpected(DownloadFolderFailure::cannotCreate);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        return std::unexpected(DownloadFolderFailure::unsafe);
    }
    if (tighten && (status.st_mode & 077) != 0 && ::fchmod(fd.get(), privateMode) != 0) {
        return std::unexpected(DownloadFolderFailure::unsafe);
    }
    return fd;
}

// Deletes one entry of an open directory with everything below it. A link
// is removed itself, never followed; every step is relative to an open
// descriptor, so a folder swapped for a link meanwhile is not followed either.
void removeEntryAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, directoryFlags);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) ::unlinkat(parent, name, 0);
        return;
    }
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view child = entry->d_name;
        if (child != "." && child != "..") names.emplace_back(child);
    }
    for (const std::string& child : names) removeEntryAt(::dirfd(directory), child.c_str());
    ::closedir(directory);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string_view toText(DownloadFolderFailure failure) {
    switch (failure) {
        case DownloadFolderFailure::unavailable: return "unavailable";
        case DownloadFolderFailure::unsafe: return "unsafe";
        case DownloadFolderFailure::cannotCreate: return "cannotCreate";
    }
    return "unknown";
}

std::optional<std::filesystem::path> DownloadFolder::temporaryRoot(const char* xdgCacheHome, const char* home) {
    std::filesystem::path cache;
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
        cache = xdgCacheHome;
    } else if (home != nullptr && home[0] == '/') {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        return std::nullopt;
    }
    return normalized(cache / "velmora" / "VelmoraDownloads");
}

const DownloadFolder& DownloadFolder::temporary() {
    static const DownloadFolder folder = [] {
        const std::string home = homeDirectory();
        const std::optional<std::filesystem::path> root = temporaryRoot(std::getenv("XDG_CACHE_HOME"), home.c_str());
        // Without a home there is no private place: every destination fails.
        return DownloadFolder(root.value_or(std::filesystem::path()));
    }();
    return folder;
}

std::expected<std::filesystem::path, DownloadFolderFailure> DownloadFolder::destination(
    std::optional<std::string_view> suggestedName) const {
    if (!root_.is_absolute()) return std::unexpected(DownloadFolderFailure::unavailable);
    // The folder's own failures go to the log; errno says which call failed.
    const auto failed = [](DownloadFolderFailure failure) {
        FailureLog::report(Failure::downloadFolder, errno);
        return std::unexpected(failure);
    };
    const std::filesystem::path directory = normalized(root_);
    createParents(directory);
    if (::mkdir(directory.c_str(), privateMode) != 0 && errno != EEXIST) {
        return failed(DownloadFolderFailure::cannotCreate);
    }
    auto opened = openOwnDirectory(directory, true);
    if (!opened) return failed(opened.error());

    const std::string identifier = randomUUID();
    if (::mkdirat(opened->get(), identifier.c_str(), privateMode) != 0) {
        return failed(DownloadFolderFailure::cannotCreate);
    }
    return directory / identifier / WebDownload::filename(suggestedName);
}

void DownloadFolder::remove(const std::filesystem::path& file) const {
    if (!root_.is_absolute() || !file.is_absolute()) return;
    const std::filesystem::path directory = normalized(root_);
    const std::filesystem::path folder = normalized(file).parent_path();
    if (folder.parent_path() != directory || !folder.has_filename()) return;
    const std::filesystem::path name = folder.filename();
    if (name == "." || name == "..") return;
    auto opened = openOwnDirectory(directory, false);
    if (!opened) return;
    removeEntryAt(opened->get(), name.c_str());
}

void DownloadFolder::removeAll() const {
    if (!root_.is_absolute()) return;
    const std::filesystem::path directory = normalized(root_);
    if (!directory.has_filename()) return;
    FileDescriptor parent(::open(directory.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return;
    struct stat status {};
    if (::fstatat(parent.get(), directory.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    // Someone else's folder is not ours to empty; a link goes, its target stays.
    if (S_ISDIR(status.st_mode) && status.st_uid != ::geteuid()) return;
    removeEntryAt(parent.get(), directory.filename().c_str());
}

}  // namespace velmora
