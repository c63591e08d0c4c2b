#include "VelmoraApp/platform/SignOutRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/FailureLog.h"
#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/base/PrivateFolder.h"
#include "VelmoraDomain/base/Uuid.h"

namespace velmora {

namespace {

// A record is a few dozen bytes; anything much longer is not one of ours.
constexpr std::size_t longestRecord = 4096;

// The folder's entry of the file reaches the disk too.
int syncFolder(const std::filesystem::path& folder) {
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.valid() || ::fsync(descriptor.get()) != 0) return errno;
    return 0;
}

int writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(count);
    }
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

std::optional<SignOutRecord::Contents> SignOutRecord::read() const {
    // Non-blocking, so that a FIFO put at the path never holds the window.
    FileDescriptor descriptor(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 512> buffer{};
    while (text.size() <= longestRecord) {
        const ssize_t count = ::read(descriptor.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // A record that does not name its authorization (an earlier version's,
    // or a damaged one) still stands for the sign-out the person confirmed.
    Contents contents;
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_object()) {
        if (const auto found = json.find("deviceID"); found != json.end() && found->is_string()) {
            contents.deviceID = found->get<std::string>();
        }
    }
    return contents;
}

bool SignOutRecord::write(const Contents& contents) const {
    const std::filesystem::path folder = file_.parent_path();
    errno = 0;
    if (!PrivateFolder(folder).prepare()) {
        FailureLog::report(Failure::signOutRecord, errno != 0 ? errno : EACCES);
        return false;
    }
    nlohmann::json json = nlohmann::json::object();
    if (contents.deviceID) {
        json["deviceID"] = *contents.deviceID;
    }
    const std::string text = json.dump() + "\n";
    // Written whole beside its path, then renamed into place: a crash leaves
    // the old record or the new one, and a FIFO or link at the path is
    // replaced, never opened.
    const std::filesystem::path partial = folder / (file_.filename().string() + "." + randomUUID() + ".partial");
    int failure = 0;
    {
        FileDescriptor descriptor(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        errno = 0;
        if (!descriptor.valid() || ::fchmod(descriptor.get(), 0600) != 0) {
            failure = errno != 0 ? errno : EIO;
        } else if ((failure = writeAll(descriptor.get(), text)) == 0 && ::fsync(descriptor.get()) != 0) {
            failure = errno;
        }
        if (descriptor.valid() && failure == 0 && ::rename(partial.c_str(), file_.c_str()) != 0) {
            failure = errno;
        }
        if (descriptor.valid() && failure != 0) {
            ::unlink(partial.c_str());
        }
    }
    if (failure == 0) {
        failure = syncFolder(folder);
    }
    if (failure != 0) {
        FailureLog::report(Failure::signOutRecord, failure);
        return false;
    }
    return true;
}

void SignOutRecord::remove() const {
    struct stat status {};
    if (::lstat(file_.c_str(), &status) != 0) {
        if (errno != ENOENT) FailureLog::report(Failure::signOutRecord, errno);
        return;
    }
    // What is not a record is not ours to remove.
    if (!S_ISREG(status.st_mode)) {
        return;
    }
    if (::unlink(file_.c_str()) != 0) {
        if (errno != ENOENT) FailureLog::report(Failure::signOutRecord, errno);
        return;
    }
    if (const int failure = syncFolder(file_.parent_path()); failure != 0) {
        FailureLog::report(Failure::signOutRecord, failure);
    }
}

}  // namespace velmora
