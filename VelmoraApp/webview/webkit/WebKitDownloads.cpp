/*
 * Follows each download it is handed until WebKit reports its end, passing the events on to a
 * WebViewDownloads object that picks the destination. Taking a download files a record under a
 * fresh id and connects its signals, which all come back through that record. The first ending
 * signal releases the record and disconnects the rest, so one download is not reported as ended
 * twice. Downloads still running at destruction are refused.
 */
#include "VelmoraApp/webview/webkit/WebKitDownloads.h"

#include <optional>
#include <string_view>
#include <vector>

#include <webkit/webkit.h>

#include "VelmoraApp/webview/webkit/WebKitDataStore.h"

namespace velmora {

namespace {

// Missing, empty and unparsable text all come back as no address, so callers have one case to
// handle.
std::optional<Url> address(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    auto parsed = Url::parse(text);
    return parsed ? std::optional<Url>(*parsed) : std::nullopt;
}

std::optional<Url> responseAddress(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    return response != nullptr ? address(webkit_uri_response_get_uri(response)) : std::nullopt;
}

// Used for failures, since a download can fail before any response exists.
std::optional<Url> requestAddress(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    return request != nullptr ? address(webkit_uri_request_get_uri(request)) : std::nullopt;
}

}  // namespace

// Passed to the signal handlers as their data, so it must stay at one address until they are
// disconnected.
struct WebKitDownloads::Tracked {
    WebKitDownloads* owner;
    WebViewDownloads::Id id;
    WebKitDownload* download;  // holds a reference
    std::vector<gulong> handlers;
};

WebKitDownloads::WebKitDownloads(WebViewDownloads::View view) : downloads_(std::move(view)) {}

WebKitDownloads::~WebKitDownloads() {
    downloads_.abandon();
    for (auto& [id, tracked] : tracked_) {
        // Disconnected before the refusal, as cancelling makes WebKit signal a failure. That would
        // reach failed() and erase from `tracked_` while this loop walks it.
        for (const gulong handler : tracked->handlers) g_signal_handler_disconnect(tracked->download, handler);
        // Also answers a destination question still to come with a refusal.
        WebKitDataStore::refuseDownload(tracked->download);
        g_object_unref(tracked->download);
    }
}

void WebKitDownloads::take(WebKitDownload* download) {
    if (!downloads_.takesDownloads()) {
        WebKitDataStore::refuseDownload(download);
        return;
    }
    const WebViewDownloads::Id id = nextId_++;
    auto tracked = std::make_unique<Tracked>(
        Tracked{this, id, WEBKIT_DOWNLOAD(g_object_ref(download)), {}});
    // Never overwrite: every destination is a new file in a new folder.
    webkit_download_set_allow_overwrite(download, FALSE);
    tracked->handlers = {
        g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), tracked.get()),
        g_signal_connect(download, "failed", G_CALLBACK(failed), tracked.get()),
        g_signal_connect(download, "finished", G_CALLBACK(finished), tracked.get()),
    };
    // Moving the pointer into the map leaves the record where it is, so the address given to the
    // signals stays valid.
    tracked_.emplace(id, std::move(tracked));
}

// An empty `suggestedName` falls back to the response: "" with a response naming "report.pdf"
// gives "report.pdf", and with neither no name is passed. The view points into WebKit's own text
// and is used only during this call.
int WebKitDownloads::decideDestination(WebKitDownload* download, char* suggestedName, Tracked* tracked) {
    std::optional<std::string_view> suggested;
    if (suggestedName != nullptr && *suggestedName != '\0') {
        suggested = suggestedName;
    } else if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        // WebKit's own pick from the Content-Disposition or the address.
        if (const char* fromResponse = webkit_uri_response_get_suggested_filename(response);
            fromResponse != nullptr && *fromResponse != '\0') {
            suggested = fromResponse;
        }
    }
    const auto destination = tracked->owner->downloads_.decideDestination(tracked->id, responseAddress(download),
                                                                           suggested);
    if (destination) {
        webkit_download_set_destination(download, destination->c_str());
    } else {
        // The refusal has been reported: WebKit's "failed" for it is not.
        webkit_download_cancel(download);
    }
    // The question is settled either way. `tracked` is not read after the cancel, which may lead
    // to failed() and so free it.
    return TRUE;
}

// Ends the download: the "finished" WebKit sends after it says nothing new.
void WebKitDownloads::failed(WebKitDownload* download, void*, Tracked* tracked) {
    // Owner and id are copied out first, because release() destroys `tracked`.
    WebKitDownloads* owner = tracked->owner;
    const WebViewDownloads::Id id = tracked->id;
    owner->downloads_.failed(id, requestAddress(download));
    owner->release(id);
}

// WebKit's last word on a download, also after "failed".
void WebKitDownloads::finished(WebKitDownload*, Tracked* tracked) {
    WebKitDownloads* owner = tracked->owner;
    const WebViewDownloads::Id id = tracked->id;
    owner->downloads_.finished(id);
    owner->release(id);
}

void WebKitDownloads::release(WebViewDownloads::Id id) {
    const auto found = tracked_.find(id);
    if (found == tracked_.end()) return;
    // Taken out of the map before the entry is erased, so the record lives on for the
    // disconnecting and the unref below.
    const std::unique_ptr<Tracked> tracked = std::move(found->second);
    tracked_.erase(found);
    for (const gulong handler : tracked->handlers) g_signal_handler_disconnect(tracked->download, handler);
    // The signal being emitted holds a reference of its own.
    g_object_unref(tracked->download);
    downloads_.forget(id);
}

}  // namespace velmora
