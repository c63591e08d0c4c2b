// The desktop's launcher as the program uses it, against stand-in programs
// of the test's own desktop: every program it starts runs with the person's
// own umask while the program's files stay private, and an address no
// program opens is logged by its scheme alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>

#include "VelmoraApp/models/DockBrowserHandOver.h"
#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "VelmoraDomain/base/NewFileMode.h"
#include "VelmoraDomain/base/PrivateDataSetUp.h"
#include "tests/support/StandInProgram.h"

using namespace velmora;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Warnings of the "velmora" domain while it lives.
class CapturedWarnings {
public:
    CapturedWarnings() {
        handler_ = g_log_set_handler(
            "velmora", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                static_cast<CapturedWarnings*>(self)->lines.emplace_back(message != nullptr ? message : "");
            },
            this);
    }
    ~CapturedWarnings() { g_log_remove_handler("velmora", handler_); }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    std::vector<std::string> lines;

private:
    guint handler_ = 0;
};

// Started as a person starts velmora from a session whose umask is 022: main
// keeps that umask for the person and makes its own 077.
TEST(GioDesktopLauncherTest, EveryProgramWeStartRunsWithThePersonsUmaskWhileOurFilesStayPrivate) {
    ::umask(022);
    NewFileMode::restrict();
    ASSERT_EQ(NewFileMode::startingUmask(), 022u);

    StandInProgram browser("org.velmora.StandInBrowser.desktop", {"x-scheme-handler/https", "x-scheme-handler/http"});
    StandInProgram mail("org.velmora.StandInMail.desktop", {"x-scheme-handler/mailto"});
    StandInProgram gnomeWeb{std::string(DockBrowserHandOver::desktopFileId)};
    GioDesktopLauncher& launcher = GioDesktopLauncher::shared();

    struct Way {
        const char* what;
        const char* address;
        std::function<void(const Url&)> open;
        StandInProgram& program;
    };
    const Way ways[] = {
        {"Open in Browser and outside links", "https://a1.box.example/notes%20list?x=1",
         [&](const Url& url) { launcher.openWithDefault(url); }, browser},
        {"an outside plain-http link", "http://example.org/", [&](const Url& url) { launcher.openWithDefault(url); },
         browser},
        {"a mail link", "mailto:owner@box.example?subject=Hi", [&](const Url& url) { launcher.openWithDefault(url); },
         mail},
        {"GNOME Web from the install sheet", "https://a1.box.example/notes",
         [&](const Url& url) { DockBrowserHandOver::open(url, launcher); }, gnomeWeb},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const Url address = *Url::parse(way.address);
        way.open(address);
        const auto run = way.program.nextRun();
        ASSERT_TRUE(run) << way.program.desktopFileId() << " never ran";
        EXPECT_EQ(run->umask, "0022");
        EXPECT_EQ(run->address, address.text());
    }
    for (const auto* program : {&browser, &mail, &gnomeWeb}) EXPECT_FALSE(program->ran());

    // Our own umask is untouched: the program's folders and files stay private.
    EXPECT_EQ(::umask(077), 077u);
    ASSERT_TRUE(PrivateDataSetUp::application("webkitgtk", "group.test").run());
    const fs::path data = fs::path(g_get_user_data_dir()) / "velmora";
    std::ofstream(data / "settings.json") << "{}";
    fs::create_directory(data / "storage");
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data / "settings.json"), 0600u);
    EXPECT_EQ(modeOf(data / "storage"), 0700u);
    EXPECT_EQ(modeOf(fs::path(g_get_user_cache_dir()) / "webkitgtk"), 0700u);
}

TEST(GioDesktopLauncherTest, AnAddressNoProgramOpensIsLoggedByItsSchemeAlone) {
    StandInProgram browser("org.velmora.StandInBrowser.desktop", {"x-scheme-handler/https"});
    CapturedWarnings warnings;
    GioDesktopLauncher::shared().openWithDefault(*Url::parse("x-velmora-nothing://a1.box.example/notes?token=s3cret"));
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_THAT(warnings.lines[0], HasSubstr("x-velmora-nothing:"));
    for (const char* part : {"a1.box.example", "notes", "token", "s3cret"}) {
        EXPECT_THAT(warnings.lines[0], Not(HasSubstr(part)));
    }

    // A link some program opens is not a failure.
    warnings.lines.clear();
    GioDesktopLauncher::shared().openWithDefault(*Url::parse("https://a1.box.example/"));
    ASSERT_TRUE(browser.nextRun());
    EXPECT_EQ(warnings.lines, std::vector<std::string>{});
}

}  // namespace
