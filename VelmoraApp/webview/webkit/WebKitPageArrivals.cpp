/*
 * Turns a web view's resource signals into PageArrival reports: the document bytes read so far,
 * whether the document is whole, and how many answered resources are still coming. The object
 * keeps one watched document and a list of the page's other resources. The document is watched
 * even before its commit, the others only after it, and report() stays silent until
 * loadCommitted(). From the commit to the document's end, pollDocument() and documentRead() take
 * turns, linked by a timer.
 */
#include "VelmoraApp/webview/webkit/WebKitPageArrivals.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <webkit/webkit.h>

namespace velmora {

struct WebKitPageArrivals::Handlers {
    static void started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
        auto& self = *static_cast<WebKitPageArrivals*>(data);
        if (resource == webkit_web_view_get_main_resource(view)) {
            self.watchDocument(resource);
        } else if (self.committed_) {
            // Before the commit, a resource other than the document still belongs to the old page
            // and is left out.
            self.watchResource(resource);
        }
    }

    static void documentFinished(WebKitWebResource*, gpointer data) {
        auto& self = *static_cast<WebKitPageArrivals*>(data);
        // The byte count is not read again here: it stays at the last poll's value, so
        // `documentWhole` is what tells the end.
        self.arrival_.documentWhole = true;
        self.poll_.cancel();
        self.report();
    }
    static void documentFailed(WebKitWebResource*, GError*, gpointer data) {
        // The load fails with it.
        static_cast<WebKitPageArrivals*>(data)->poll_.cancel();
    }

    static void answered(WebKitWebResource* resource, GParamSpec*, gpointer data) {
        static_cast<WebKitPageArrivals*>(data)->resourceAnswered(resource);
    }
    static void finished(WebKitWebResource* resource, gpointer data) {
        static_cast<WebKitPageArrivals*>(data)->resourceEnded(resource);
    }
    static void failed(WebKitWebResource* resource, GError*, gpointer data) {
        static_cast<WebKitPageArrivals*>(data)->resourceEnded(resource);
    }
    static void failedWithTlsErrors(WebKitWebResource* resource, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
        static_cast<WebKitPageArrivals*>(data)->resourceEnded(resource);
    }

    // One read of the document: outlives the object when it goes first.
    struct Read {
        LifetimeToken::Watch watch;
        WebKitPageArrivals* self;
        WebKitWebResource* document;
    };
    static void documentRead(GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the Read from here on, so every return below frees it.
        std::unique_ptr<Read> read(static_cast<Read*>(data));
        gsize length = 0;
        GError* error = nullptr;
        guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
        // Only the length is wanted; the copy of the bytes is freed at once.
        g_free(bytes);
        const bool answered = error == nullptr;
        g_clear_error(&error);
        // Must come before any use of `self`, which may be gone by the time a cancelled read calls
        // back.
        if (!read->watch.alive()) {
            return;
        }
        WebKitPageArrivals& self = *read->self;
        // The read may belong to a document since replaced. The stored pointer is only compared,
        // never followed.
        if (self.view_ == nullptr || self.document_ != read->document || self.arrival_.documentWhole) {
            return;
        }
        // The count only grows: after 4096 bytes, a read of 4096 reports nothing and one of 9000
        // does. A failed read changes nothing and is tried again.
        if (answered && length > self.arrival_.documentBytes) {
            self.arrival_.documentBytes = length;
            self.report();
        }
        // The wait starts when a read ends, so slow reads do not pile up: one that takes 100 ms
        // puts about 350 ms between two starts.
        self.poll_.schedule(documentPoll, [&self, watch = self.lifetime_.watch()] {
            if (watch.alive()) {
                self.pollDocument();
            }
        });
    }
};

WebKitPageArrivals::WebKitPageArrivals(WebKitWebView* view, std::function<void(const PageArrival&)> changed)
    : view_(view), changed_(std::move(changed)), documentRead_(g_cancellable_new()) {
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(Handlers::started), this);
}

WebKitPageArrivals::~WebKitPageArrivals() {
    detach();
    g_object_unref(documentRead_);
}

// Needs the view still alive, as `view_` holds no reference. A second call does nothing, so the
// destructor may follow an explicit detach.
void WebKitPageArrivals::detach() {
    if (view_ == nullptr) {
        return;
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    view_ = nullptr;
    forgetResources();
    forgetDocument();
}

void WebKitPageArrivals::loadStarted() {
    committed_ = false;
    // The document is left alone here: watchDocument() replaces it once the new main resource
    // starts.
    forgetResources();
}

void WebKitPageArrivals::loadCommitted() {
    if (view_ == nullptr) {
        return;
    }
    committed_ = true;
    forgetResources();
    if (document_ == nullptr || document_ != webkit_web_view_get_main_resource(view_)) {
        // A page whose document was never seen arriving (one kept in the
        // back-forward cache): nothing of it is left to wait for.
        arrival_.documentWhole = true;
    }
    report();
    // A small document may have finished before its commit; the report above then said so and no
    // poll is needed.
    if (!arrival_.documentWhole) {
        pollDocument();
    }
}

void WebKitPageArrivals::watchDocument(WebKitWebResource* resource) {
    forgetDocument();
    document_ = WEBKIT_WEB_RESOURCE(g_object_ref(resource));
    arrival_.documentBytes = 0;
    arrival_.documentWhole = false;
    g_signal_connect(document_, "finished", G_CALLBACK(Handlers::documentFinished), this);
    g_signal_connect(document_, "failed", G_CALLBACK(Handlers::documentFailed), this);
}

void WebKitPageArrivals::forgetDocument() {
    poll_.cancel();
    // A cancelled GCancellable stays cancelled, so the next document's reads need a new one.
    g_cancellable_cancel(documentRead_);
    g_object_unref(documentRead_);
    documentRead_ = g_cancellable_new();
    if (document_ != nullptr) {
        g_signal_handlers_disconnect_by_data(document_, this);
        g_object_unref(document_);
        document_ = nullptr;
    }
}

void WebKitPageArrivals::watchResource(WebKitWebResource* resource) {
    resources_.push_back({WEBKIT_WEB_RESOURCE(g_object_ref(resource))});
    g_signal_connect(resource, "notify::response", G_CALLBACK(Handlers::answered), this);
    g_signal_connect(resource, "finished", G_CALLBACK(Handlers::finished), this);
    g_signal_connect(resource, "failed", G_CALLBACK(Handlers::failed), this);
    g_signal_connect(resource, "failed-with-tls-errors", G_CALLBACK(Handlers::failedWithTlsErrors), this);
    report();
}

void WebKitPageArrivals::forgetResources() {
    for (const Resource& each : resources_) {
        // WebKit may keep the resource alive after our reference goes, and its later signals must
        // not reach this object.
        g_signal_handlers_disconnect_by_data(each.resource, this);
        g_object_unref(each.resource);
    }
    resources_.clear();
}

void WebKitPageArrivals::resourceAnswered(WebKitWebResource* resource) {
    const auto found = std::ranges::find(resources_, resource, &Resource::resource);
    // The response can be notified more than once; `answered` lets the first one alone report.
    if (found != resources_.end() && !found->answered && webkit_web_resource_get_response(resource) != nullptr) {
        found->answered = true;
        report();
    }
}

void WebKitPageArrivals::resourceEnded(WebKitWebResource* resource) {
    const auto found = std::ranges::find(resources_, resource, &Resource::resource);
    // The first ending signal removes the entry, so another for the same resource finds nothing to
    // release twice.
    if (found == resources_.end()) {
        return;
    }
    g_signal_handlers_disconnect_by_data(found->resource, this);
    g_object_unref(found->resource);
    resources_.erase(found);
    report();
}

void WebKitPageArrivals::pollDocument() {
    if (view_ == nullptr || document_ == nullptr || arrival_.documentWhole) {
        return;
    }
    // documentRead() frees the Read; it is called for a cancelled read too.
    webkit_web_resource_get_data(document_, documentRead_, Handlers::documentRead,
                                 new Handlers::Read{lifetime_.watch(), this, document_});
}

void WebKitPageArrivals::report() {
    if (view_ == nullptr || !committed_) {
        return;
    }
    // Counts those answered but not ended: of three watched with two answered it gives 2, and 1
    // once one of these ends.
    arrival_.resourcesArriving =
        static_cast<std::size_t>(std::ranges::count_if(resources_, [](const Resource& each) { return each.answered; }));
    changed_(arrival_);
}

}  // namespace velmora
