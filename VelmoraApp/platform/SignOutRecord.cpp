#include "VelmoraApp/platform/SignOutRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "VelmoraDomain/base/FailureLog.h"
#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/base/PrivateFolder.h"

namespace velmora {

namespace {

// The folder's entry of the file reaches the disk too.
int syncFolder(const std::filesystem::path& folder) {
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.valid() || ::fsync(descriptor.get()) != 0) return errno;
    return 0;
}

}  // namespace

std::optional<SignOutRecord> SignOutRecord::standard() {
    std::filesystem::path base;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else if (home != nullptr && home[0] == '/') {
        base = std::filesystem::path(home) / ".local/share";
    } else {
        return std::nullopt;
    }
    return SignOutRecord(base / "velmora" / "signing-out");
}

bool SignOutRecord::exists() const {
    struct stat status {};
    return ::lstat(file_.c_str(), &status) == 0;
}

bool SignOutRecord::write() const {
    const std::filesystem::path folder = file_.parent_path();
    errno = 0;
    if (!PrivateFolder(folder).prepare()) {
        FailureLog::report(Failure::signOutRecord, errno != 0 ? errno : EACCES);
        return false;
    }
    FileDescriptor descriptor(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    constexpr std::string_view text = "signing out\n";
    int failure = 0;
    errno = 0;
    if (!descriptor.valid() || ::fchmod(descriptor.get(), 0600) != 0 ||
        ::write(descriptor.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(descriptor.get()) != 0) {
        failure = errno != 0 ? errno : EIO;
    } else {
        failure = syncFolder(folder);
    }
    if (failure != 0) {
        FailureLog::report(Failure::signOutRecord, failure);
        return false;
    }
    return true;
}

void SignOutRecord::remove() const {
    if (::unlink(file_.c_str()) != 0) {
        if (errno != ENOENT) FailureLog::report(Failure::signOutRecord, errno);
        return;
    }
    if (const int failure = syncFolder(file_.parent_path()); failure != 0) {
        FailureLog::report(Failure::signOutRecord, failure);
    }
}

}  // namespace velmora
