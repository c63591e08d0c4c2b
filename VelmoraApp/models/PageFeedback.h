#pragma once

#include <functional>
#include <optional>
#include <string>

#include "VelmoraApp/webview/core/DownloadEvent.h"
#include "VelmoraApp/webview/core/HomeLoadState.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/ObservableProperty.h"
#include "VelmoraDomain/web/SavedDownload.h"

namespace velmora {

// The cue a page screen gives when something happened to its page.
enum class SensoryFeedback { success, error };

// What a page screen tells the owner about its page's downloads and loads:
// the download notice, the counts of files that arrived and failed, and the
// cue each change of those and of the load state gives. Main thread only.
class PageFeedback {
public:
    // Shows the save panel for one arrived file; `onFailure` takes the
    // file's name when it could not be placed.
    using PresentSavePanel =
        std::function<void(const SavedDownload&, std::function<void(const std::string& name)> onFailure)>;
    using Play = std::function<void(SensoryFeedback)>;

    PageFeedback(PresentSavePanel presentSavePanel, Play play);

    // The web view's download callback.
    void handleDownload(const DownloadEvent& event);
    // A file that arrived could not be saved where the owner chose.
    void fileNotSaved(const std::string& name);
    // The notice's "Dismiss".
    void dismissNotice() { downloadNotice_.set(std::nullopt); }
    // The page's load state; failing states give the error cue.
    void setLoadState(HomeLoadState state);

    ObservableProperty<std::optional<std::string>>& downloadNotice() { return downloadNotice_; }
    int filesArrived() const { return filesArrived_; }
    int filesFailed() const { return filesFailed_; }
    HomeLoadState loadState() const { return loadState_; }

    static std::string savingText(const std::string& name);
    static std::string failureText(const std::string& name);

private:
    void countFailure(const std::string& name);

    PresentSavePanel presentSavePanel_;
    Play play_;
    ObservableProperty<std::optional<std::string>> downloadNotice_;
    int filesArrived_ = 0;
    int filesFailed_ = 0;
    HomeLoadState loadState_ = HomeLoadState::loading;
    LifetimeToken lifetime_;
};

}  // namespace velmora
