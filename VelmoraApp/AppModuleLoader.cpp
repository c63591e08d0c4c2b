#include "VelmoraApp/AppModuleLoader.h"

#include <dlfcn.h>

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
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        result_ = std::unexpected(std::string(why != nullptr ? why : path + ": cannot be loaded"));
        return;
    }
    void* entry = ::dlsym(handle, entryName);
    if (entry == nullptr) {
        result_ = std::unexpected(path + ": has no entry " + entryName);
        ::dlclose(handle);
        return;
    }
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
