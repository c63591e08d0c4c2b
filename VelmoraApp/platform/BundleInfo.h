#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora {

// The bundle information dictionary, Info.json: beside the program in the
// build folder, in the data folder (<prefix>/share/velmora) once installed.
struct BundleInfo {
    // A JSON object; an empty one when the file is missing, unreadable or not
    // a JSON object. The process environment plays no part.
    static nlohmann::json load(const std::filesystem::path& file);
    // Info.json beside `executable` when there is one, else the installed
    // one in the data folder found from the executable's own folder (so that
    // a staged or relocated installation finds its own); when neither
    // exists, the path beside the executable.
    static std::filesystem::path fileFor(const std::filesystem::path& executable);
    // fileFor() of the running executable.
    static std::filesystem::path installedFile();
    // "short (build)" from CFBundleShortVersionString and CFBundleVersion,
    // each "0" when missing.
    static std::string versionText(const nlohmann::json& info);
};

}  // namespace velmora
