#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velmora {

// Finds and loads the application module, libvelmora-app.so.
struct AppModuleLoader {
    static constexpr const char* fileName = "libvelmora-app.so";
    static constexpr const char* entryName = "velmora_app_module_start";

    // The module beside `executable` when there is one (a build folder),
    // else the installed one in the library folder found from the
    // executable's own folder; when neither exists, the path beside it.
    static std::filesystem::path fileFor(const std::filesystem::path& executable);
    // fileFor() of the running executable, empty when that is unknown;
    // never from the environment or the working folder.
    static std::filesystem::path installedFile();

    // Whether there is a file at `module`; when not, what was found there
    // instead ("…: no such file", "…: a folder, not a file"), naming the path.
    static std::expected<void, std::string> check(const std::filesystem::path& module);

    // Loads `module` for good (an absolute path) and gives its entry, or
    // why there is none: the loader's own text, which names the file. Any
    // thread.
    static std::expected<void*, std::string> load(const std::filesystem::path& module);
};

}  // namespace velmora
