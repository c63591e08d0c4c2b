// What the application writes under the user's data, cache and config
// folders, WebKit's own store included, is readable by its owner only: the
// application's data set-up runs under a loose umask and over folders an
// earlier run left open, then a real default web session stores a cookie and
// loads a page, and nothing anywhere under those folders is open to others.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "VelmoraApp/platform/AppConfiguration.h"
#include "VelmoraApp/models/AppEnvironment.h"
#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraApp/webview/webkit/WebKitWebDataClearing.h"
#include "VelmoraDomain/web/DownloadFolder.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestCertificates.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

fs::path home(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? fs::path(value) : fs::path();
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Made as a process with umask 022 would make it.
void leftOpen(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[defaults]\n";
    ::chmod(file.c_str(), 0644);
    ::chmod(file.parent_path().c_str(), 0755);
}

// Entries below the folder (links not followed) that others may read,
// write or enter, with their modes.
std::vector<std::string> openToOthers(const fs::path& folder) {
    std::vector<std::string> open;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_symlink()) continue;
        const mode_t mode = modeOf(it->path());
        if ((mode & 077) != 0) {
            std::ostringstream line;
            line << std::oct << mode << " " << it->path().string();
            open.push_back(line.str());
        }
    }
    return open;
}

std::string pemOf(const TestLeaf& leaf) {
    std::ifstream file(leaf.certificateFile());
    std::stringstream pem;
    pem << file.rdbuf();
    return pem.str();
}

TEST(PrivateDataTest, NothingTheApplicationOrWebKitWritesIsOpenToOthersWhateverTheUmask) {
    ::umask(022);
    const fs::path data = home("XDG_DATA_HOME");
    const fs::path cache = home("XDG_CACHE_HOME");
    const fs::path config = home("XDG_CONFIG_HOME");
    ASSERT_FALSE(data.empty() || cache.empty() || config.empty());
    const std::string webStore = defaultSessionFolderName();
    // What an earlier run under umask 022 left behind.
    leftOpen(data / webStore / "storage" / "old-record");
    leftOpen(cache / webStore / "HSTS" / "old-record");
    leftOpen(config / "velmora" / "defaults.ini");
    leftOpen(data / "velmora" / "auth-session" / "old-record");
    leftOpen(data / "velmora-group" / "SendOutbox" / "old-record");

    // The application's start, before its first window.
    const AppEnvironment environment =
        AppEnvironment::live(AppConfiguration::fromInfo({{"VelmoraAppGroup", "velmora-group"}}));
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);

    // The default session stores a cookie on disk and loads a page.
    FakeComputer::Options options;
    options.host = "localhost";
    FakeComputer computer(options);
    auto store = WebKitDataStore::defaultStore();
    store->trust({"localhost", pemOf(TestCertificates::shared().computer())});
    ExchangeCookie cookie{.name = "__Host-velmora_session", .value = "kept", .domain = "localhost",
                          .expires = Date{Date::now().secondsSince1970 + 3600}};
    std::optional<bool> stored;
    store->addCookie(cookie, [&](bool done) { stored = done; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return stored.has_value(); }));
    ASSERT_TRUE(*stored);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", store->session(), nullptr));
    g_object_ref_sink(view);
    bool finished = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), computer.url("/").c_str());
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return finished; }));

    // The settings, a download's folder.
    UserDefaults::standard().setString("agent-host", "box.example");
    ASSERT_TRUE(DownloadFolder::temporary().destination("report.pdf").has_value());

    const fs::path cookieFile = data / webStore / "cookies.sqlite";
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return fs::exists(cookieFile) && fs::exists(cache / webStore / "HSTS"); }));
    g_object_unref(view);
    for (const fs::path& folder : {data, cache, config}) {
        EXPECT_EQ(openToOthers(folder), std::vector<std::string>{}) << folder;
    }
    EXPECT_EQ(modeOf(cookieFile), 0600u);
    for (const fs::path& folder : {data / webStore, cache / webStore, data / "velmora", cache / "velmora",
                                   config / "velmora", data / "velmora-group", data / "velmora-group" / "SendOutbox"}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
}

}  // namespace
