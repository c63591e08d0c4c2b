#include "VelmoraApp/AppModuleLoader.h"

#include <gmodule.h>

#include <system_error>

namespace velmora {

std::filesystem::path AppModuleLoader::fileFor(const std::filesystem::path& executable) {
    const std::filesystem::path programFolder = executable.parent_path();
    const std::filesystem::path beside = programFolder / fileName;
    const std::filesystem::path installed =
        (programFolder / VELMORA_MODULE_FOLDER_FROM_PROGRAMS / fileName).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    return beside;
}

std::filesystem::path AppModuleLoader::installedFile() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return fileFor(executable);
}

AppModuleLoader::AppModuleLoader(std::filesystem::path module)
    : module_(std::move(module)), result_(std::unexpected(std::string())) {
    thread_ = std::thread([this] {
        load();
        finished_.store(true, std::memory_order_release);
    });
}

void AppModuleLoader::load() {
    // An absolute path: the loader opens that file and searches nowhere.
    if (!module_.is_absolute()) {
        result_ = std::unexpected(std::string("the program's own folder is unknown"));
        return;
    }
    const std::string path = module_.string();
    // Through GModule, as GTK and GIO load theirs: the module's libraries
    // run constructors that open modules themselves (the HTTP library
    // does), and taking GModule's lock before the dynamic loader's, in the
    // same order as the main thread, is what keeps the two from waiting on
    // each other for ever.
    GError* error = nullptr;
    GModule* handle = g_module_open_full(path.c_str(), G_MODULE_BIND_LOCAL, &error);
    if (handle == nullptr) {
        result_ = std::unexpected(std::string(error != nullptr ? error->message : path + ": cannot be loaded"));
        g_clear_error(&error);
        return;
    }
    gpointer entry = nullptr;
    if (!g_module_symbol(handle, entryName, &entry) || entry == nullptr) {
        result_ = std::unexpected(path + ": has no entry " + entryName);
        g_module_close(handle);
        return;
    }
    // Loaded for good.
    g_module_make_resident(handle);
    result_ = entry;
}

AppModuleLoader::~AppModuleLoader() {
    if (thread_.joinable()) thread_.join();
}

const AppModuleLoader::Result& AppModuleLoader::wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
}

}  // namespace velmora
