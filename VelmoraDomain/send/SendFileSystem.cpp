/*
 * Wraps the system calls by which the outbox creates, reads, replaces and removes its files and
 * folders. Checks on type and changes of mode go through an open descriptor where one is held, so
 * they concern the file that was opened and not whatever stands at the path later. A record write
 * runs in a fixed order: create a temporary file, write and sync it, rename it over the target,
 * sync the folder. Failures come back as false, -1 or nothing, except in the clean-up and folder
 * sync, which stay silent.
 */
#include "VelmoraDomain/send/SendFileSystem.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/base/Uuid.h"

namespace velmora::sendfiles {

namespace {

void notify(const SendStepObserver& observer, std::string_view step) {
    // The observer may be empty, and calling an empty std::function would throw.
    if (observer) observer(step);
}

}  // namespace

bool prepareFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::filesystem::path partial;
    // Works from the top down: "/a/b" is tried as "/", "/a" and "/a/b". Whatever already stands at
    // a step is passed over here, whatever its type; the open below judges the last one.
    for (const auto& component : folder) {
        partial /= component;
        struct stat info {};
        if (::lstat(partial.c_str(), &info) == 0) continue;
        // EEXIST is no failure, since the other process may create the same folder between the
        // lstat and the mkdir.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (handle.get() < 0) return false;
    if (::fchmod(handle.get(), 0700) != 0) return false;
    // The desktop's common mark for "leave out of backups"; file systems
    // without user attributes simply go without it.
    static constexpr char value[] = "false";
    (void)::fsetxattr(handle.get(), "user.xdg.robots.backup", value, sizeof value - 1, 0);
    return true;
}

bool protectFile(const std::filesystem::path& file) {
    FileDescriptor handle(openRegularForReading(file, false));
    if (handle.get() < 0) return false;
    // A read-only descriptor is enough, because fchmod depends on who owns the file and not on how
    // it was opened.
    if (::fchmod(handle.get(), 0600) != 0) return false;
    return ::fsync(handle.get()) == 0;
}

int openRegularForReading(const std::filesystem::path& file, bool followLink) {
    // Non-blocking, so that a FIFO or device standing at the path cannot hold us.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Regular files ignore O_NONBLOCK; clear it anyway for plain blocking reads.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readRecord(const std::filesystem::path& file, std::size_t limit) {
    FileDescriptor handle(openRegularForReading(file, false));
    if (handle.get() < 0) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(handle.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
        // The limit is checked after each chunk, so a file that grows while being read is caught
        // too. Exactly `limit` bytes are accepted, and the buffer never holds more than one chunk
        // beyond that.
        if (content.size() > limit) return std::nullopt;
    }
    return content;
}

int createExclusive(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write only the rest remains: if 4 of 10 bytes were taken, the next round
        // offers the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAtomically(const std::filesystem::path& target, std::string_view bytes, const SendStepObserver& observer) {
    // The temporary file lies beside the target because a rename cannot cross file systems, and
    // its random name keeps two writers apart.
    const std::filesystem::path temporary =
        target.parent_path() / (std::string(temporaryPrefix) + randomUUID());
    {
        FileDescriptor handle(createExclusive(temporary));
        if (handle.get() < 0) return false;
        notify(observer, "recordCreated");
        // The mode is set again in case the process's umask narrowed it.
        const bool written =
            writeAll(handle.get(), bytes) && ::fchmod(handle.get(), 0600) == 0 && ::fsync(handle.get()) == 0;
        if (!written) {
            ::unlink(temporary.c_str());
            return false;
        }
        notify(observer, "recordWritten");
    }
    // The rename comes after the file's fsync; in the other order a crash could leave the target's
    // name on incomplete content.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    notify(observer, "recordRenamed");
    // The new record is already in place by now, so the result stays true even if this sync fails.
    syncFolder(target.parent_path());
    return true;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel checks and renames in one step, so of two processes racing for one name only one
    // succeeds. False can also mean another error, such as a missing source.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() >= 0) (void)::fsync(handle.get());
}

std::optional<Date> modificationDate(const std::filesystem::path& entry) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) return std::nullopt;
    // Seconds and nanoseconds are joined into one number: 5 s and 500000000 ns give 5.5.
    return Date{static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9};
}

void removeEntry(const std::filesystem::path& entry) {
    std::error_code ignored;
    // The overload with an error code reports failures there instead of throwing.
    std::filesystem::remove_all(entry, ignored);
}

bool isFolder(const std::filesystem::path& entry) {
    struct stat info {};
    return ::lstat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool entryExists(const std::filesystem::path& entry) {
    struct stat info {};
    // Every lstat error counts as absent, including a parent folder that may not be searched.
    return ::lstat(entry.c_str(), &info) == 0;
}

}  // namespace velmora::sendfiles
