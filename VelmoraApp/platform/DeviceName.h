#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The name this device gives itself on the sign-in page.
struct DeviceName {
    // Used when the machine names itself nothing at all.
    static constexpr std::string_view fallback = "Linux";
    // Where hostnamectl keeps the machine's pretty host name.
    static constexpr std::string_view machineInfoFile = "/etc/machine-info";

    // The machine's pretty host name when it has one, else its host name,
    // else the fallback.
    static std::string current(const std::filesystem::path& machineInfo = machineInfoFile);

    // The rule on its own: the first of the two that holds more than white
    // space, else the fallback.
    static std::string choose(const std::optional<std::string>& prettyHostName,
                              const std::optional<std::string>& hostName);

    // PRETTY_HOSTNAME of a machine-info file (shell-style KEY=VALUE lines);
    // none when the file or the key is missing, unreadable or empty.
    static std::optional<std::string> prettyHostName(const std::filesystem::path& machineInfo = machineInfoFile);
};

}  // namespace velmora
