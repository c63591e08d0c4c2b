/*
 * Lists the two WebKit helper programs and tests each for its file type and then for execute
 * permission. The first one that fails ends the check with a message naming it, so later ones are
 * not looked at. An empty list passes.
 */
#include "VelmoraApp/launcher/WebEngineHelpers.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora {

std::vector<std::filesystem::path> WebEngineHelpers::files() {
    const std::filesystem::path folder = VELMORA_WEB_ENGINE_HELPER_FOLDER;
    return {folder / "WebKitWebProcess", folder / "WebKitNetworkProcess"};
}

std::expected<void, std::string> WebEngineHelpers::check(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        const std::string named = "the web engine's helper " + file.string() + ": ";
        std::error_code error;
        // Symbolic links are followed, so a link to a regular file passes and a dangling one
        // counts as not found. With the error_code nothing is thrown.
        const std::filesystem::file_status found = std::filesystem::status(file, error);
        switch (found.type()) {
            case std::filesystem::file_type::regular:
                break;
            case std::filesystem::file_type::not_found:
                return std::unexpected(named + "no such file");
            case std::filesystem::file_type::directory:
                return std::unexpected(named + "a folder, not a program");
            // The file's state could not be determined, for instance when a folder above it may
            // not be searched; only here does the message need the system's error text.
            case std::filesystem::file_type::none:
            case std::filesystem::file_type::unknown:
                return std::unexpected(named + "cannot be looked at (" + error.message() + ")");
            default:
                return std::unexpected(named + "not a program (a device, pipe or socket)");
        }
        if (::access(file.c_str(), X_OK) != 0) {
            return std::unexpected(named + "cannot be run (" + std::strerror(errno) + ")");
        }
    }
    return {};
}

}  // namespace velmora
