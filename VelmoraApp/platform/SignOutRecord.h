#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// A sign-out the person confirmed that has not finished yet. Written, and on
// disk, before the welcome screen replaces the shell; removed once the
// keyring item, the outbox items and the web data are gone. A start that
// finds it finishes that sign-out instead of restoring, whether the process
// ended by a quit that could not wait for the session or by a crash. It
// names the authorization by its device id (no secret), so that a later
// sign-in's is never taken for it. Only a regular file counts: nothing else
// at its path is read, waited on or written into. Quick local file work:
// main thread.
class SignOutRecord {
public:
    // What a record says.
    struct Contents {
        // The device id of the authorization signed out; none when nothing
        // readable was stored, or in a record that does not say (then it is
        // about whatever is stored).
        std::optional<std::string> deviceID;

        bool operator==(const Contents&) const = default;
    };

    explicit SignOutRecord(std::filesystem::path file) : file_(std::move(file)) {}

    // "signing-out" in $XDG_DATA_HOME/velmora ($HOME/.local/share when the
    // former is unset or not absolute); none without either.
    static std::optional<SignOutRecord> standard();

    const std::filesystem::path& file() const { return file_; }

    // The record, when a regular file is at its path.
    std::optional<Contents> read() const;
    bool exists() const { return read().has_value(); }
    // Makes the folder private when missing, writes the record beside its
    // path (mode 0600), flushes it, puts it in place of whatever but a folder
    // is there and flushes the folder. Whether it is on disk; a failure is
    // logged.
    bool write(const Contents& contents) const;
    // Removes the record (a regular file only) and flushes the folder; a
    // failure is logged.
    void remove() const;

private:
    std::filesystem::path file_;
};

}  // namespace velmora
