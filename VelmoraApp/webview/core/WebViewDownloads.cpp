/*
 * Decides where each download of a web view is written and reports how it goes, with one entry per
 * engine id holding the destination and whether the download has ended. decideDestination() makes
 * the entry, finished(), failed() or a refusal ends it, and forget() erases it. An ended entry
 * stays until then, so a late or repeated signal finds it and changes nothing; forget() therefore
 * has to come last.
 */
#include "VelmoraApp/webview/core/WebViewDownloads.h"

#include <string>

#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"
#include "VelmoraDomain/web/WebDownload.h"

namespace velmora {

namespace {

// Names a download by its address: "/files/a%20b.pdf" gives "a b.pdf". Text that cannot be decoded
// is used as it stands.
std::string lastPathComponent(const Url& url) {
    const std::string path = url.path();
    const auto slash = path.find_last_of('/');
    const std::string encoded = slash == std::string::npos ? path : path.substr(slash + 1);
    return percentDecode(encoded).value_or(encoded);
}

}  // namespace

WebViewDownloads::View WebViewDownloads::following(const OwnerWebViewCoordinator& coordinator) {
    // Policy and callback are read through this pointer at each call, while the download folder is
    // taken once, here.
    const OwnerWebViewCoordinator* source = &coordinator;
    return View{
        [source]() -> const WebNavigationPolicy& { return source->policy(); },
        [source] { return source->onDownload(); },
        source->downloads(),
    };
}

bool WebViewDownloads::takesDownloads() const { return !abandoned_ && view_.onDownload && view_.onDownload(); }

void WebViewDownloads::report(DownloadEvent event) const {
    if (abandoned_ || !view_.onDownload) {
        return;
    }
    if (const auto onDownload = view_.onDownload()) {
        onDownload(std::move(event));
    }
}

void WebViewDownloads::refuse(Id id, std::optional<std::string_view> suggestedName) {
    Entry& entry = entries_[id];
    // Ended before the report, so the failure the engine signals for a refusal finds it settled
    // and is not reported again.
    entry.ended = true;
    report(DownloadEvent::failed(WebDownload::filename(suggestedName)));
}

std::optional<std::filesystem::path> WebViewDownloads::decideDestination(
    Id id, const std::optional<Url>& responseAddress, std::optional<std::string_view> suggestedName) {
    if (const auto known = entries_.find(id); known != entries_.end()) {
        // Asked twice: the first answer stands; an ended one is not revived.
        return known->second.ended ? std::nullopt : known->second.destination;
    }
    // A view that takes no downloads has nobody to tell: it refuses silently.
    if (!takesDownloads()) {
        // Remembered as ended, so the failure that follows stays silent even if a callback has
        // been set meanwhile.
        entries_[id].ended = true;
        return std::nullopt;
    }
    if (!responseAddress || !view_.policy().allowsDownload(*responseAddress)) {
        refuse(id, suggestedName);
        return std::nullopt;
    }
    auto destination = view_.downloads.destination(suggestedName);
    if (!destination) {
        refuse(id, suggestedName);
        return std::nullopt;
    }
    // Stored before the report, so a callback that asks inProgress() already finds this download
    // counted.
    entries_[id].destination = *destination;
    report(DownloadEvent::saving(destination->filename().string()));
    return *destination;
}

void WebViewDownloads::finished(Id id) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.ended || !found->second.destination) {
        return;
    }
    found->second.ended = true;
    report(DownloadEvent::saved(SavedDownload(*found->second.destination)));
}

void WebViewDownloads::failed(Id id, const std::optional<Url>& requestAddress) {
    // Creates the entry when the engine never asked for a destination, so such an early failure is
    // reported too, and only once.
    Entry& entry = entries_[id];
    if (entry.ended) {
        return;
    }
    entry.ended = true;
    if (entry.destination) {
        view_.downloads.remove(*entry.destination);
        report(DownloadEvent::failed(entry.destination->filename().string()));
        return;
    }
    const std::optional<std::string> name = requestAddress ? std::optional(lastPathComponent(*requestAddress))
                                                           : std::nullopt;
    report(DownloadEvent::failed(WebDownload::filename(name)));
}

void WebViewDownloads::forget(Id id) { entries_.erase(id); }

std::vector<WebViewDownloads::Id> WebViewDownloads::abandon() {
    abandoned_ = true;
    std::vector<Id> writing;
    for (auto& [id, entry] : entries_) {
        if (!entry.ended && entry.destination) {
            view_.downloads.remove(*entry.destination);
            writing.push_back(id);
        }
        // Entries are marked rather than erased, so a failure signalled after the engine cancels
        // does not remove the folder a second time.
        entry.ended = true;
    }
    return writing;
}

std::size_t WebViewDownloads::inProgress() const {
    std::size_t count = 0;
    for (const auto& [id, entry] : entries_) {
        count += (!entry.ended && entry.destination) ? 1 : 0;
    }
    return count;
}

}  // namespace velmora
