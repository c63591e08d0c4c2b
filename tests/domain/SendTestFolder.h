/*
 * Provides the temporary folder and small file helpers that the send tests share. A test owns one
 * `SendTestFolder`, builds paths from it with `/`, and passes them to the free functions that
 * write, read, list or inspect entries.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

// A fresh private folder for one test, removed with everything in it.
class SendTestFolder {
public:
    SendTestFolder() {
        const char* base = std::getenv("TMPDIR");
        // A relative or unset `TMPDIR` falls back to `/tmp`, so the paths built from here are
        // absolute.
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/velmora-send-XXXXXX";
        // `mkdtemp` replaces the six `X` characters in place and creates the folder for its owner
        // only.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~SendTestFolder() {
        std::error_code ignored;
        // The error code overload keeps a failed cleanup from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time.
    SendTestFolder(const SendTestFolder&) = delete;
    SendTestFolder& operator=(const SendTestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that can't be opened gives no value, while an empty one gives an empty string.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Entry names directly in a folder.
inline std::set<std::string> entryNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // A missing folder yields an empty set instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline void setModificationTime(const std::filesystem::path& entry, double secondsSince1970) {
    struct timespec times[2];
    // Sets access and modification time alike and drops fractions of a second.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secondsSince1970);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline unsigned modeOf(const std::filesystem::path& entry) {
    // Zeroed first, so a failed `lstat` reads as mode 0.
    struct stat info {};
    ::lstat(entry.c_str(), &info);
    return info.st_mode & 07777;
}
