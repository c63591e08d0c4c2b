/*
 * Stores a cookie in WebKit's default session, checks that it reaches the disk, then clears all
 * web data and checks that cookies, a saved setting and the download folder are gone. The helpers
 * make WebKit's asynchronous calls look synchronous by pumping the main loop until a callback sets
 * a flag. The default session is shared by the whole process, so the helpers and the clearing act
 * on the same store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraApp/webview/webkit/WebKitWebDataClearing.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

WebKitCookieManager* defaultCookies() {
    return webkit_network_session_get_cookie_manager(webkit_network_session_get_default());
}

void addCookie(const char* name, const char* domain) {
    // The lifetime of 3600 seconds makes this a persistent cookie; a session cookie would not be
    // written to disk.
    SoupCookie* cookie = soup_cookie_new(name, "v", domain, "/", 3600);
    bool added = false;
    webkit_cookie_manager_add_cookie(
        defaultCookies(), cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            *static_cast<bool*>(data) = true;
        },
        &added);
    soup_cookie_free(cookie);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return added; }));
}

std::vector<std::string> cookieNames() {
    struct Answer {
        bool done = false;
        std::vector<std::string> names;
    } answer;
    webkit_cookie_manager_get_all_cookies(
        defaultCookies(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                                          nullptr);
            for (GList* item = cookies; item != nullptr; item = item->next) {
                answer->names.emplace_back(soup_cookie_get_name(static_cast<SoupCookie*>(item->data)));
            }
            // The list and its cookies belong to the caller, so the names are copied out before
            // both are freed.
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            answer->done = true;
        },
        &answer);
    // ASSERT would not compile here, because it returns without a value.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return answer.done; }));
    return answer.names;
}

TEST(AppEnvironmentWebKitTest, TheDefaultSessionKeepsCookiesOnDiskAndClearingRemovesThemWithTheRest) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);

    // Comes before the first cookie, so that it is stored under the on-disk setting.
    keepDefaultSessionCookiesOnDisk();
    addCookie("__Host-velmora_session", "box.example");
    EXPECT_EQ(cookieNames(), std::vector<std::string>{"__Host-velmora_session"});
    const gchar* base = webkit_website_data_manager_get_base_data_directory(
        webkit_network_session_get_website_data_manager(webkit_network_session_get_default()));
    ASSERT_NE(base, nullptr);
    const auto cookieFile = std::filesystem::path(base) / "cookies.sqlite";
    // The file may appear later than the cookie is reported as added, hence the wait.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return std::filesystem::exists(cookieFile); }));

    const UserDefaults defaults = UserDefaults::standard();
    defaults.setString("agent-host", "box.example");
    const auto downloads = DownloadFolder::temporary();
    ASSERT_TRUE(downloads.destination("report.pdf").has_value());

    bool cleared = false;
    webKitWebDataClearing()([&] { cleared = true; });
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return cleared; }));
    EXPECT_TRUE(cookieNames().empty());
    // The key itself must be gone; an empty string would not do.
    EXPECT_EQ(defaults.string("agent-host"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(downloads.root()));
}

}  // namespace
