/*
 * Opens a payload and keeps its descriptor together with the size measured on it, so that both
 * describe one file. Ownership of the descriptor moves with the object, and -1 marks one that owns
 * nothing.
 */
#include "VelmoraDomain/send/PayloadFile.h"

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "VelmoraDomain/send/SendFileSystem.h"

namespace velmora {

std::optional<PayloadFile> PayloadFile::open(const std::filesystem::path& file) {
    const int fd = sendfiles::openRegularForReading(file, false);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return std::nullopt;
    }
    return PayloadFile(fd, static_cast<std::int64_t>(info.st_size));
}

PayloadFile::~PayloadFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

PayloadFile::PayloadFile(PayloadFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), sizeBytes_(other.sizeBytes_) {}

PayloadFile& PayloadFile::operator=(PayloadFile&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        sizeBytes_ = other.sizeBytes_;
    }
    return *this;
}

}  // namespace velmora
