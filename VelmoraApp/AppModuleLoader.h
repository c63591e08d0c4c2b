#pragma once

#include <expected>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace velmora {

// Loads the application module on a thread of its own, so that the dynamic
// loader's work on the web engine and the rest overlaps GTK's start-up.
// Start it before any worker of the program's own; the result is read on
// the thread that started it.
class AppModuleLoader {
public:
    // What a finished load gives: the module's entry, or why there is none
    // (the dynamic loader's own text, which names the file).
    using Entry = void*;
    using Result = std::expected<Entry, std::string>;

    static constexpr const char* fileName = "libvelmora-app.so";
    static constexpr const char* entryName = "velmora_app_module_start";

    // The module beside `executable` when there is one (a build folder),
    // else the installed one in the library folder found from the
    // executable's own folder; when neither exists, the path beside it.
    static std::filesystem::path fileFor(const std::filesystem::path& executable);
    // fileFor() of the running executable, empty when that is unknown;
    // never from the environment or the working folder.
    static std::filesystem::path installedFile();

    explicit AppModuleLoader(std::filesystem::path module);
    ~AppModuleLoader();  // waits for the load; a loaded module stays
    AppModuleLoader(const AppModuleLoader&) = delete;
    AppModuleLoader& operator=(const AppModuleLoader&) = delete;

    const std::filesystem::path& module() const { return module_; }
    // Whether wait() would return at once.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Waits for the load (once), then gives its result.
    const Result& wait();

private:
    void load();

    std::filesystem::path module_;
    Result result_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace velmora
