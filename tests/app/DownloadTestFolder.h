/*
 * Gives a test a uniquely named directory that goes, with its content, when the object does, along
 * with static helpers to write, read and count files in any folder. If the directory cannot be
 * created, nothing is thrown and path() stays empty, so callers that need it check first.
 */
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace velmora {

// A private folder for one test, removed afterwards: under the test's own
// temporary directory, or on another file system when asked.
class DownloadTestFolder {
public:
    explicit DownloadTestFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "velmora-download-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why it gets the string's own
        // buffer.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~DownloadTestFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    DownloadTestFolder(const DownloadTestFolder&) = delete;
    DownloadTestFolder& operator=(const DownloadTestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // How many files lie under `folder`, however deep; none when it is missing.
    static std::size_t filesIn(const std::filesystem::path& folder) {
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) return 0;
        std::size_t count = 0;
        // Stepping with an error code does not throw; after an error the iterator becomes the end
        // and the count stops there.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file()) ++count;
        }
        return count;
    }

    // The parent folder must exist. Existing content is replaced, and the stream closes within the
    // statement, so the next line can read the file.
    static void write(const std::filesystem::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Counts direct children, folders included, unlike filesIn.
    static std::size_t entries(const std::filesystem::path& folder) {
        if (!std::filesystem::is_directory(folder)) return 0;
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }

private:
    std::filesystem::path path_;
};

}  // namespace velmora
