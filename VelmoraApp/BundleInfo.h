#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace velmora {

// The bundle information dictionary: Info.json installed beside the program.
struct BundleInfo {
    // A JSON object; an empty one when the file is missing, unreadable or not
    // a JSON object. The process environment plays no part.
    static nlohmann::json load(const std::filesystem::path& file);
    // Info.json in the directory of the running executable.
    static std::filesystem::path installedFile();
};

}  // namespace velmora
