#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/PathComponent.h"
#include "VelmoraDomain/send/SendStepObserver.h"

// File work of the outbox, which two processes share without any lock: every
// record is replaced whole (a fresh temporary file in the same folder, synced,
// then renamed over the old one), new entries are created exclusively and
// never through a symbolic link, and a folder is put in place only where
// nothing stands yet.
namespace velmora::sendfiles {

// Temporary files of record writes begin with this; leftovers of an
// interrupted write are removed by the outbox's clean-up.
inline constexpr std::string_view temporaryPrefix = ".tmp-";
// Records are small; anything larger is not one of ours.
inline constexpr std::size_t recordLimit = 1 << 20;

using velmora::isPlainComponent;

// Creates the folder and missing parents with mode 0700, then sets the
// folder's mode to 0700 and marks it as not to be backed up. Fails when the
// folder is a symbolic link or not a folder.
bool prepareFolder(const std::filesystem::path& folder);

// Sets mode 0600 on a regular file (a symbolic link is refused) and writes
// its data to disk.
bool protectFile(const std::filesystem::path& file);

// The whole content of a regular file of at most `limit` bytes. Never follows
// a final symbolic link and never waits on a FIFO or device.
std::optional<std::string> readRecord(const std::filesystem::path& file, std::size_t limit = recordLimit);

// Replaces `target` with `bytes` in one rename; a reader sees the old file or
// the new one. The new file has mode 0600.
bool writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                     const SendStepObserver& observer = {});

// Creates a new empty file with mode 0600 for writing; fails when anything
// already stands at the path. Returns the descriptor or -1.
int createExclusive(const std::filesystem::path& file);

// Opens an existing file for reading without waiting on a FIFO or device;
// -1 unless it is a regular file. A symbolic link is followed only when asked.
int openRegularForReading(const std::filesystem::path& file, bool followLink);

// Renames `from` to `to`; fails when anything already stands at `to`.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the folder's entries to disk, so that renames inside it last.
void syncFolder(const std::filesystem::path& folder);

// The entry's own modification date (a symbolic link is not followed).
std::optional<Date> modificationDate(const std::filesystem::path& entry);

// Removes a file or a folder with everything in it; links are removed, never
// followed. Errors are ignored.
void removeEntry(const std::filesystem::path& entry);

// Whether a real folder (not a link to one) stands at the path.
bool isFolder(const std::filesystem::path& entry);

// Whether anything, a dangling link included, stands at the path.
bool entryExists(const std::filesystem::path& entry);

// Writes all of `bytes`, retrying short writes.
bool writeAll(int fd, std::string_view bytes);

}  // namespace velmora::sendfiles
