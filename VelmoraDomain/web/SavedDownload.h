#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// One finished download file, waiting for the owner to save it elsewhere.
class SavedDownload {
public:
    explicit SavedDownload(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& id() const { return file_; }
    // The file's own name, without its folders.
    std::string name() const;

    bool operator==(const SavedDownload&) const = default;

private:
    std::filesystem::path file_;
};

}  // namespace velmora
