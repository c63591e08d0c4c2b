#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Small settings that outlive the process ("agent-host"): text values in a
// key file, read afresh on every call and written whole to a new file that
// replaces the old one, so a crash never leaves half a file. Main thread.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

    // $XDG_CONFIG_HOME/velmora/defaults.ini ($HOME/.config when the former is
    // unset or not absolute), worked out from the environment at each call.
    static UserDefaults standard();
    static std::optional<std::filesystem::path> standardFile(const char* xdgConfigHome, const char* home);

    const std::filesystem::path& file() const { return file_; }

    std::optional<std::string> string(std::string_view key) const;
    // Errors are dropped: a setting that could not be written reads as before.
    void setString(std::string_view key, std::string_view value) const;
    void remove(std::string_view key) const;

private:
    std::filesystem::path file_;
};

}  // namespace velmora
