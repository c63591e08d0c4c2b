#pragma once

#include <map>
#include <memory>

#include "VelmoraApp/webview/core/WebViewDownloads.h"

typedef struct _WebKitDownload WebKitDownload;

namespace velmora {

// WebKit's downloads of one web view, each put where WebViewDownloads says
// and reported as it says. The view's download handler in the data store's
// routing hands every download of the view to take(). Main thread only.
class WebKitDownloads {
public:
    explicit WebKitDownloads(WebViewDownloads::View view);
    // Cancels the downloads still running, removes their partial files and
    // reports nothing more.
    ~WebKitDownloads();
    WebKitDownloads(const WebKitDownloads&) = delete;
    WebKitDownloads& operator=(const WebKitDownloads&) = delete;

    // A download of the view has started: it is given a destination of
    // ours or cancelled, before it writes anything.
    void take(WebKitDownload* download);

    // Downloads still tracked (until their "finished").
    std::size_t running() const { return tracked_.size(); }

private:
    struct Tracked;

    static int decideDestination(WebKitDownload* download, char* suggestedName, Tracked* tracked);
    static void failed(WebKitDownload* download, void* error, Tracked* tracked);
    static void finished(WebKitDownload* download, Tracked* tracked);
    void release(WebViewDownloads::Id id);

    WebViewDownloads downloads_;
    std::map<WebViewDownloads::Id, std::unique_ptr<Tracked>> tracked_;
    WebViewDownloads::Id nextId_ = 1;
};

}  // namespace velmora
