#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

// A sign-out the person confirmed that has not finished yet. Written, and on
// disk, before the welcome screen replaces the shell; removed once the
// keyring item, the outbox items and the web data are gone. A start that
// finds it finishes that sign-out instead of restoring, whether the process
// ended by a quit that could not wait for the session or by a crash. Holds
// no secret. Quick local file work: main thread.
class SignOutRecord {
public:
    explicit SignOutRecord(std::filesystem::path file) : file_(std::move(file)) {}

    // "signing-out" in $XDG_DATA_HOME/velmora ($HOME/.local/share when the
    // former is unset or not absolute); none without either.
    static std::optional<SignOutRecord> standard();

    const std::filesystem::path& file() const { return file_; }

    bool exists() const;
    // Makes the folder private when missing, writes the file (mode 0600) and
    // flushes it and the folder. Whether it is on disk; a failure is logged.
    bool write() const;
    // Removes the file and flushes the folder; a failure is logged.
    void remove() const;

private:
    std::filesystem::path file_;
};

}  // namespace velmora
