#include "VelmoraApp/webview/core/DownloadSavePanel.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/base/PrivateDataSetUp.h"
#include "VelmoraDomain/base/Uuid.h"

namespace velmora {

namespace {

using Placed = std::expected<void, DownloadPlacementFailure>;

// A name beside the destination that no one else uses and that a person
// browsing the folder recognises as unfinished.
std::string temporaryName() { return ".velmora-" + randomUUID() + ".part"; }

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies `source` into a new file `name` of the open folder and flushes it
// to disk; on failure nothing of the copy is left.
Placed copyInto(const std::filesystem::path& source, int folder, const std::string& name) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!in.valid() || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::unexpected(DownloadPlacementFailure::cannotRead);
    }
    FileDescriptor out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                status.st_mode & 0777));
    if (!out.valid()) {
        return std::unexpected(DownloadPlacementFailure::cannotWrite);
    }
    const auto fail = [&](DownloadPlacementFailure failure) -> Placed {
        ::unlinkat(folder, name.c_str(), 0);
        return std::unexpected(failure);
    };
    // The same mode as the arrived file, whatever the process's umask.
    if (::fchmod(out.get(), status.st_mode & 0777) != 0) return fail(DownloadPlacementFailure::cannotWrite);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(DownloadPlacementFailure::cannotRead);
        if (got == 0) break;
        if (!writeAll(out.get(), buffer, static_cast<std::size_t>(got))) {
            return fail(DownloadPlacementFailure::cannotWrite);
        }
    }
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        return fail(DownloadPlacementFailure::cannotWrite);
    }
    return {};
}

// Publishes `from` as `to` in the same folder without replacing anything.
// A file system that cannot promise that gets a check just before.
bool renameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    struct stat status {};
    if (::fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFolder, from, toFolder, to) == 0;
}

// The new name lasts only once the folder's entry is on disk.
void syncFolder(int folder) { ::fsync(folder); }

}  // namespace

std::string_view toText(DownloadPlacementFailure failure) {
    switch (failure) {
        case DownloadPlacementFailure::cannotRead: return "cannotRead";
        case DownloadPlacementFailure::cannotWrite: return "cannotWrite";
        case DownloadPlacementFailure::cannotReplace: return "cannotReplace";
        case DownloadPlacementFailure::cannotMove: return "cannotMove";
    }
    return "unknown";
}

std::expected<void, DownloadPlacementFailure> DownloadSavePanel::place(const std::filesystem::path& source,
                                                                       const std::filesystem::path& destination) {
    const std::filesystem::path name = destination.filename();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(DownloadPlacementFailure::cannotWrite);
    }
    const std::filesystem::path parent = destination.parent_path().empty() ? "." : destination.parent_path();
    FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        return std::unexpected(DownloadPlacementFailure::cannotWrite);
    }

    // The program's own files are private; the one the person keeps gets
    // the mode their umask gives, set while it is still in the private
    // folder. A source that is gone fails below, where it is moved.
    ::chmod(source.c_str(), PrivateDataSetUp::personsFileMode());

    struct stat existing {};
    const bool occupied = ::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;

    if (!occupied) {
        if (renameWithoutReplacing(AT_FDCWD, source.c_str(), folder.get(), name.c_str())) {
            syncFolder(folder.get());
            return {};
        }
        if (errno != EXDEV) {
            return std::unexpected(DownloadPlacementFailure::cannotMove);
        }
        // Another file system: the copy appears under its name only whole.
        const std::string temporary = temporaryName();
        if (auto copied = copyInto(source, folder.get(), temporary); !copied) {
            return copied;
        }
        if (!renameWithoutReplacing(folder.get(), temporary.c_str(), folder.get(), name.c_str())) {
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            return std::unexpected(DownloadPlacementFailure::cannotMove);
        }
        syncFolder(folder.get());
        ::unlink(source.c_str());
        return {};
    }

    // Replacing: the new file is put beside the old one under a temporary
    // name, then renamed over it, so the old file stays whole until then.
    const std::string temporary = temporaryName();
    bool copied = false;
    if (::renameat2(AT_FDCWD, source.c_str(), folder.get(), temporary.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EXDEV) {
            return std::unexpected(DownloadPlacementFailure::cannotWrite);
        }
        if (auto made = copyInto(source, folder.get(), temporary); !made) {
            return made;
        }
        copied = true;
    }
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        // The arrived file goes back where it was; a copy is dropped.
        if (copied || ::renameat(folder.get(), temporary.c_str(), AT_FDCWD, source.c_str()) != 0) {
            ::unlinkat(folder.get(), temporary.c_str(), 0);
        }
        return std::unexpected(DownloadPlacementFailure::cannotReplace);
    }
    syncFolder(folder.get());
    if (copied) {
        ::unlink(source.c_str());
    }
    return {};
}

struct DownloadSavePanel::Open {
    std::uint64_t id;
    SavedDownload download;
    OnFailure onFailure;
    std::unique_ptr<SavePanelPresenter::Panel> panel;
};

DownloadSavePanel::DownloadSavePanel(std::shared_ptr<SavePanelPresenter> presenter, DownloadFolder downloads)
    : presenter_(std::move(presenter)), downloads_(std::move(downloads)) {}

// The screen is going: its panel goes with it, and the file it offered with
// its folder. Nobody is left to tell.
DownloadSavePanel::~DownloadSavePanel() {
    if (open_) {
        auto open = std::move(open_);
        if (open->panel) open->panel->close();
        downloads_.remove(open->download.file());
    }
}

void DownloadSavePanel::present(const SavedDownload& download, OnFailure onFailure) {
    if (open_) {
        const std::uint64_t superseded = open_->id;
        if (open_->panel) open_->panel->close();
        finish(superseded, std::nullopt, true);
    }
    const std::uint64_t id = nextPanel_++;
    open_ = std::make_unique<Open>(Open{id, download, std::move(onFailure), nullptr});
    auto panel = presenter_->show(download.name(), [this, watch = lifetime_.watch(), id](auto chosen) {
        if (watch.alive()) finish(id, chosen, false);
    });
    // A presenter may have answered already.
    if (open_ && open_->id == id) {
        open_->panel = std::move(panel);
    }
}

void DownloadSavePanel::finish(std::uint64_t panel, const std::optional<std::filesystem::path>& chosen,
                               bool superseded) {
    if (!open_ || open_->id != panel) {
        return;
    }
    const std::unique_ptr<Open> open = std::move(open_);
    const std::string name = open->download.name();
    if (chosen) {
        if (!place(open->download.file(), *chosen)) {
            open->onFailure(name);
        }
    } else if (superseded) {
        // A newer arrival took the panel before the owner chose.
        open->onFailure(name);
    }
    downloads_.remove(open->download.file());
}

}  // namespace velmora
