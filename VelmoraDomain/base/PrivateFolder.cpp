/*
 * Creates a folder if needed, checks that it is a real directory owned by the current user, and
 * sets it to mode 0700. The tightening calls then walk its contents through open descriptors,
 * removing access for group and others without following links inside it. A walk without errors
 * leaves a record file in the folder, which lets tightenOnce() skip the next one. Causes travel in
 * errno between the helpers, so code added on a failure path must preserve it.
 */
#include "VelmoraDomain/base/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraDomain/base/FileDescriptor.h"

namespace velmora {

namespace {

constexpr mode_t folderMode = 0700;
// O_NOFOLLOW refuses a link as the last component, O_CLOEXEC keeps the descriptor out of programs
// started later, and O_NONBLOCK keeps the open from waiting on a special file.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// Deeper than any store of ours; a bound keeps a hostile tree from
// exhausting descriptors or the stack.
constexpr int depthLimit = 64;

// One of the program's folders, open, and whether its own mode had to be
// tightened.
struct OwnFolder {
    FileDescriptor fd;
    // True for a mode other than exactly 0700, so a stricter 0500 counts as well.
    bool wasOpen = false;
};

// Opens first, then checks and changes the mode through the descriptor, so both act on the same
// directory even if the path is replaced meanwhile.
std::expected<OwnFolder, PrivateFolderFailure> openOwnFolder(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), folderFlags));
    if (!fd.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(PrivateFolderFailure::unsafe);
        return std::unexpected(PrivateFolderFailure::cannotCreate);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        errno = EPERM;
        return std::unexpected(PrivateFolderFailure::unsafe);
    }
    // The mask includes the setuid, setgid and sticky bits: 02700 also differs from 0700 and is
    // reset.
    const bool wasOpen = (status.st_mode & 07777) != folderMode;
    if (wasOpen && ::fchmod(fd.get(), folderMode) != 0) {
        return std::unexpected(PrivateFolderFailure::cannotCreate);
    }
    return OwnFolder{std::move(fd), wasOpen};
}

std::expected<OwnFolder, PrivateFolderFailure> prepareFolder(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        errno = EINVAL;
        return std::unexpected(PrivateFolderFailure::cannotCreate);
    }
    std::filesystem::path partial;
    // Goes down from the root, creating what is missing: for /a/b it tries "/", "/a", then "/a/b".
    // Existing parents keep their modes; only the final folder is checked and tightened.
    for (const std::filesystem::path& component : path.lexically_normal()) {
        if (component.empty()) continue;
        partial /= component;
        struct stat status {};
        if (::lstat(partial.c_str(), &status) == 0) continue;
        // EEXIST means that another process created the component after the lstat, which is just
        // as good.
        if (::mkdir(partial.c_str(), folderMode) != 0 && errno != EEXIST) {
            return std::unexpected(PrivateFolderFailure::cannotCreate);
        }
    }
    return openOwnFolder(path);
}

// Tightens everything inside the open folder `folder`; records the first
// errno met in `firstError`.
void tightenInside(int folder, int depth, int& firstError) {
    const auto failed = [&] {
        // Keeps the first cause only. The walk continues after a failure, so the remaining entries
        // are still tightened.
        if (firstError == 0) firstError = errno != 0 ? errno : EIO;
    };
    // The starting folder has depth 0. Going past the limit counts as a failure, so no walk record
    // is written for a tree that was only partly covered.
    if (depth > depthLimit) {
        errno = ELOOP;
        failed();
        return;
    }
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
    // `folder` open for the calls below.
    const int listing = ::dup(folder);
    if (listing < 0) return failed();
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        failed();
        ::close(listing);
        return;
    }
    // Names are collected first so that the listing is closed before the recursion, which then
    // holds one descriptor per level instead of two.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(entries);

    const uid_t owner = ::geteuid();
    // Folders end at exactly 0700. Other entries open to group or others keep just their owner
    // bits: 0644 becomes 0600, 0755 becomes 0700.
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) failed();  // gone meanwhile: nothing to tighten
            continue;
        }
        // Links and entries of other users are skipped without counting as failures.
        if (S_ISLNK(status.st_mode) || status.st_uid != owner) continue;
        if (S_ISDIR(status.st_mode)) {
            FileDescriptor child(::openat(folder, name.c_str(), folderFlags));
            if (!child.valid()) {
                if (errno != ENOENT) failed();
                continue;
            }
            // The folder is closed to others before the walk descends into it.
            if ((status.st_mode & 07777) != folderMode && ::fchmod(child.get(), folderMode) != 0) failed();
            tightenInside(child.get(), depth + 1, firstError);
        } else if ((status.st_mode & 077) != 0) {
            // AT_SYMLINK_NOFOLLOW: should the entry have become a link
            // since, the call fails instead of changing its target.
            if (::fchmodat(folder, name.c_str(), status.st_mode & 0700, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
                failed();
            }
        }
    }
}

// What the record of a walk holds; a record of another revision of the
// walk's rules counts as none.
constexpr std::string_view walkRecord = "walked 1\n";

// A missing, unreadable or different record gives false, which costs no more than another walk.
bool hasWalkRecord(int folder) {
    FileDescriptor record(
        ::openat(folder, PrivateFolder::walkRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!record.valid()) return false;
    struct stat status {};
    // O_NONBLOCK above lets a FIFO under this name open without waiting; this check then rejects
    // it.
    if (::fstat(record.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The buffer is larger than the nine-byte record, so a longer file reads as longer and does
    // not match.
    char text[32];
    const ssize_t length = ::read(record.get(), text, sizeof text);
    return length >= 0 && std::string_view(text, static_cast<size_t>(length)) == walkRecord;
}

// Without a record the next start walks again: a failure here costs time only.
void writeWalkRecord(int folder) {
    FileDescriptor record(
        ::openat(folder, PrivateFolder::walkRecordName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!record.valid()) return;
    if (::write(record.get(), walkRecord.data(), walkRecord.size()) != static_cast<ssize_t>(walkRecord.size())) {
        ::unlinkat(folder, PrivateFolder::walkRecordName, 0);
    }
}

std::expected<void, int> walk(int folder) {
    int firstError = 0;
    tightenInside(folder, 0, firstError);
    // The record is written only after a walk without errors; otherwise the next tightenOnce()
    // would skip entries that are still open.
    if (firstError != 0) return std::unexpected(firstError);
    writeWalkRecord(folder);
    return {};
}

}  // namespace

// Handles the folder itself and leaves its contents alone.
std::expected<void, PrivateFolderFailure> PrivateFolder::prepare() const {
    auto opened = prepareFolder(path_);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

// Walks regardless of an existing record, and renews it on success.
std::expected<void, int> PrivateFolder::tighten() const {
    auto opened = prepareFolder(path_);
    if (!opened) return std::unexpected(errno != 0 ? errno : EIO);
    return walk(opened->fd.get());
}

std::expected<bool, int> PrivateFolder::tightenOnce() const {
    auto opened = prepareFolder(path_);
    if (!opened) return std::unexpected(errno != 0 ? errno : EIO);
    // A record counts only if the folder was still 0700. One found at 0755 is walked again despite
    // its record, since others may have had access in between.
    if (!opened->wasOpen && hasWalkRecord(opened->fd.get())) return false;
    if (auto walked = walk(opened->fd.get()); !walked) return std::unexpected(walked.error());
    // True means that a walk took place, false above that the record made it unnecessary.
    return true;
}

}  // namespace velmora
