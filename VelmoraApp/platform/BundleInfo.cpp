/*
 * Locates Info.json from the executable's path, reads it within a size limit and makes the version
 * text from it. A failed read or parse ends in an empty object, which the lookups treat like
 * missing keys, so the version then reads "0 (0)".
 */
#include "VelmoraApp/platform/BundleInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <system_error>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {
namespace {

// 1,048,576 bytes; a file of exactly this size is still read.
constexpr off_t largestInfoFile = 1 << 20;

// Reads a regular file whole without throwing; anything else reads as nothing.
std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The type and size are
    // then checked on the descriptor, so they belong to the very file being read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largestInfoFile) {
        std::string buffer(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t filled = 0;
        // One read may return less than asked, so each continues at `filled`. If the file shrinks
        // meanwhile, read gives 0, the sizes differ and the partial text is dropped.
        while (filled < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        if (filled == buffer.size()) text = std::move(buffer);
    }
    ::close(fd);
    return text;
}

std::string textOr(const nlohmann::json& info, const char* key, const char* missing) {
    if (!info.is_object()) return missing;
    const auto found = info.find(key);
    // A number counts as missing too: a version of 12 without quotes gives the fallback.
    return found != info.end() && found->is_string() ? found->get<std::string>() : missing;
}

}  // namespace

std::string BundleInfo::versionText(const nlohmann::json& info) {
    return textOr(info, "CFBundleShortVersionString", "0") + " (" + textOr(info, "CFBundleVersion", "0") + ")";
}

nlohmann::json BundleInfo::load(const std::filesystem::path& file) {
    auto text = readRegularFile(file);
    if (!text) return nlohmann::json::object();
    auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object()) return nlohmann::json::object();
    return *parsed;
}

std::filesystem::path BundleInfo::fileFor(const std::filesystem::path& executable) {
    const std::filesystem::path programFolder = executable.parent_path();
    const std::filesystem::path beside = programFolder / "Info.json";
    const std::filesystem::path installed =
        (programFolder / VELMORA_DATA_FOLDER_FROM_PROGRAMS / "Info.json").lexically_normal();
    // With an error code these checks do not throw; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    return beside;
}

std::filesystem::path BundleInfo::installedFile() {
    std::error_code error;
    // The kernel's link names the running program however it was started. On failure the empty
    // path makes load() return an empty object, since opening it fails.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return fileFor(executable);
}

}  // namespace velmora
