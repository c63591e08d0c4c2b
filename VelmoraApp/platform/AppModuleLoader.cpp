#include "VelmoraApp/platform/AppModuleLoader.h"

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

std::expected<void, std::string> AppModuleLoader::check(const std::filesystem::path& module) {
    if (module.empty()) return std::unexpected(std::string("the program's own folder is unknown"));
    std::error_code error;
    const std::filesystem::file_status found = std::filesystem::status(module, error);
    const char* what = nullptr;
    switch (found.type()) {
        case std::filesystem::file_type::regular:
            return {};
        case std::filesystem::file_type::not_found:
            what = std::filesystem::is_symlink(module, error) ? "a link to nothing" : "no such file";
            break;
        case std::filesystem::file_type::directory:
            what = "a folder, not a file";
            break;
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::unknown:
            // Not even looked at: a folder on the way that may not be read.
            return std::unexpected(module.string() + ": cannot be looked at (" + error.message() + ")");
        default:
            what = "not a file (a device, pipe or socket)";
            break;
    }
    return std::unexpected(module.string() + ": " + what);
}

std::expected<void*, std::string> AppModuleLoader::load(const std::filesystem::path& module) {
    // An absolute path: the loader opens that file and searches nowhere.
    if (!module.is_absolute()) {
        return std::unexpected(std::string("the program's own folder is unknown"));
    }
    const std::string path = module.string();
    // Through GModule, as GTK and GIO load theirs: on a thread, GModule's
    // lock taken before the dynamic loader's, in the same order as on the
    // main thread, keeps the two from waiting on each other for ever (the
    // HTTP library's constructor opens a module). Every symbol is bound
    // now, so that a library that does not match fails here, with a message,
    // not at some later call. (Binding lazily measured no faster.)
    GError* error = nullptr;
    GModule* handle = g_module_open_full(path.c_str(), G_MODULE_BIND_LOCAL, &error);
    if (handle == nullptr) {
        std::string why = error != nullptr ? error->message : path + ": cannot be loaded";
        g_clear_error(&error);
        return std::unexpected(std::move(why));
    }
    gpointer entry = nullptr;
    if (!g_module_symbol(handle, entryName, &entry) || entry == nullptr) {
        g_module_close(handle);
        return std::unexpected(path + ": has no entry " + entryName);
    }
    g_module_make_resident(handle);
    return entry;
}

}  // namespace velmora
