/*
 * Clears the website data of WebKit's default network session, has its cookies kept in a file and
 * tells its folders' name. The clearing is asynchronous: the caller's `done` travels on the heap
 * through WebKit to cleared(), which runs and frees it.
 */
#include "VelmoraApp/webview/webkit/WebKitWebDataClearing.h"

#include <string>

#include <webkit/webkit.h>

namespace velmora {

namespace {

void cleared(GObject* source, GAsyncResult* result, gpointer data) {
    // Whether it succeeded changes nothing: the clearing reports no failure.
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
    // The copy made in removeDefaultWebsiteData(): this callback is its sole owner and runs it
    // once before freeing it.
    auto* done = static_cast<std::move_only_function<void()>*>(data);
    (*done)();
    delete done;
}

}  // namespace

void removeDefaultWebsiteData(std::move_only_function<void()> done) {
    WebKitNetworkSession* session = webkit_network_session_get_default();
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    // A time span of 0 removes data modified at any time.
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, cleared,
                                      new std::move_only_function<void()>(std::move(done)));
}

WebDataClearing webKitWebDataClearing() {
    return WebDataClearing(removeDefaultWebsiteData, UserDefaults::standard(), DownloadFolder::temporary());
}

void keepDefaultSessionCookiesOnDisk() {
    WebKitNetworkSession* session = webkit_network_session_get_default();
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    const gchar* base = webkit_website_data_manager_get_base_data_directory(manager);
    if (base == nullptr) {
        return;  // an ephemeral default session keeps nothing anyway
    }
    // A base folder of /data/app gives /data/app/cookies.sqlite.
    const std::string file = std::string(base) + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

std::string defaultSessionFolderName() {
    // A null name and an empty one both give the fallback. The name is read at each call, so one
    // set later changes the answer.
    const gchar* program = g_get_prgname();
    return program != nullptr && program[0] != '\0' ? program : "webkitgtk";
}

}  // namespace velmora
