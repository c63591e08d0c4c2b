#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "VelmoraApp/webview/core/DownloadEvent.h"
#include "VelmoraDomain/web/DownloadFolder.h"
#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/web/WebNavigationPolicy.h"

namespace velmora {

class OwnerWebViewCoordinator;

// The downloads of one web view: each gets a fresh folder of its own in the
// downloads folder, is reported to the view's download callback as it goes,
// and leaves nothing behind when it fails. Every download is reported
// exactly once as saved or failed, whatever order the engine's "failed" and
// "finished" arrive in (the engine reports our own refusal as a failure,
// and a finish after every failure). Main thread only.
class WebViewDownloads {
public:
    // The engine's name for one download, unique within a run.
    using Id = std::uint64_t;

    // What the downloads read of their view, at each step: the view's
    // policy and callback change with its parent's state.
    struct View {
        std::function<const WebNavigationPolicy&()> policy;
        // Empty callback: the view takes no downloads.
        std::function<std::function<void(DownloadEvent)>()> onDownload;
        DownloadFolder downloads;
    };

    explicit WebViewDownloads(View view) : view_(std::move(view)) {}

    // The view as its coordinator stands at each call; the coordinator
    // outlives the downloads.
    static View following(const OwnerWebViewCoordinator& coordinator);

    // Whether a new download is taken at all: without a callback it is
    // cancelled before it writes anything, and nothing is reported.
    bool takesDownloads() const;

    // The engine asks where `id` goes. No answer: cancel it (its refusal has
    // been reported already).
    std::optional<std::filesystem::path> decideDestination(Id id, const std::optional<Url>& responseAddress,
                                                           std::optional<std::string_view> suggestedName);
    // The file is complete.
    void finished(Id id);
    // The download failed or was cancelled; `requestAddress` is the address
    // first asked for, naming a download that failed before its destination.
    void failed(Id id, const std::optional<Url>& requestAddress);
    // The engine is done with `id` (after its last signal): forget it.
    void forget(Id id);

    // The view is going: the downloads still being written are dropped with
    // their folders, and nothing more is reported for any download. Returns
    // the ones that were being written, for the engine to cancel.
    std::vector<Id> abandon();

    // Downloads with a destination that have not ended.
    std::size_t inProgress() const;

private:
    struct Entry {
        std::optional<std::filesystem::path> destination;
        bool ended = false;
    };

    void report(DownloadEvent event) const;
    void refuse(Id id, std::optional<std::string_view> suggestedName);

    View view_;
    std::map<Id, Entry> entries_;
    bool abandoned_ = false;
};

}  // namespace velmora
