#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/webview/core/SavePanelPresenter.h"
#include "VelmoraDomain/web/DownloadFolder.h"
#include "VelmoraDomain/web/SavedDownload.h"

namespace velmora {

enum class DownloadPlacementFailure {
    cannotRead,     // the arrived file cannot be opened
    cannotWrite,    // no file can be made in the chosen folder, or copying failed
    cannotReplace,  // the file in the way could not be replaced
    cannotMove,     // the file could not be moved into place
};

std::string_view toText(DownloadPlacementFailure failure);

// The save panel of one page screen: asks where an arrived download goes,
// puts it there and removes the download's own folder. One panel at a time:
// a new arrival closes the panel still open, and the file it offered is
// reported as not saved. Main thread only.
class DownloadSavePanel {
public:
    using OnFailure = std::function<void(const std::string& name)>;

    DownloadSavePanel(std::shared_ptr<SavePanelPresenter> presenter, DownloadFolder downloads);
    ~DownloadSavePanel();
    DownloadSavePanel(const DownloadSavePanel&) = delete;
    DownloadSavePanel& operator=(const DownloadSavePanel&) = delete;

    // `onFailure` receives the downloaded file's name when it could not be
    // placed, or when a newer arrival took its panel.
    void present(const SavedDownload& download, OnFailure onFailure);

    bool isOpen() const { return static_cast<bool>(open_); }

    // Moves `source` to `destination` (its folder must exist). A file in the
    // way is replaced; a file that crosses file systems is copied and
    // flushed before it appears under its name, then the source is removed.
    // Either way the destination never holds a partial file.
    static std::expected<void, DownloadPlacementFailure> place(const std::filesystem::path& source,
                                                               const std::filesystem::path& destination);

private:
    struct Open;

    void finish(std::uint64_t panel, const std::optional<std::filesystem::path>& chosen, bool superseded);

    std::shared_ptr<SavePanelPresenter> presenter_;
    DownloadFolder downloads_;
    std::unique_ptr<Open> open_;
    std::uint64_t nextPanel_ = 1;
    LifetimeToken lifetime_;
};

}  // namespace velmora
