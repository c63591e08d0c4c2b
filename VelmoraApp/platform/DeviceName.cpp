#include "VelmoraApp/platform/DeviceName.h"

#include <glib.h>

#include <fstream>

namespace velmora {

namespace {

bool hasText(const std::optional<std::string>& text) {
    return text && text->find_first_not_of(" \t\r\n") != std::string::npos;
}

// A file of a few lines; anything much larger is not a machine-info file.
constexpr std::streamsize maxMachineInfoLine = 4096;

}  // namespace

std::string DeviceName::choose(const std::optional<std::string>& prettyHostName,
                               const std::optional<std::string>& hostName) {
    if (hasText(prettyHostName)) {
        return *prettyHostName;
    }
    if (hasText(hostName)) {
        return *hostName;
    }
    return std::string(fallback);
}

std::optional<std::string> DeviceName::prettyHostName(const std::filesystem::path& machineInfo) {
    std::ifstream file(machineInfo);
    if (!file) {
        return std::nullopt;
    }
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    std::optional<std::string> name;
    std::string line;
    while (std::getline(file, line)) {
        if (static_cast<std::streamsize>(line.size()) > maxMachineInfoLine || !line.starts_with(key)) {
            continue;
        }
        // The value is quoted as a shell would read it; hostnamectl writes
        // it that way. A later line wins, as it would in a shell.
        GError* error = nullptr;
        gchar* unquoted = g_shell_unquote(line.c_str() + key.size(), &error);
        if (unquoted == nullptr) {
            g_clear_error(&error);
            name.reset();
            continue;
        }
        name = unquoted;
        g_free(unquoted);
    }
    if (name && name->empty()) {
        return std::nullopt;
    }
    return name;
}

std::string DeviceName::current(const std::filesystem::path& machineInfo) {
    const char* host = g_get_host_name();
    return choose(prettyHostName(machineInfo), host != nullptr ? std::optional<std::string>(host) : std::nullopt);
}

}  // namespace velmora
