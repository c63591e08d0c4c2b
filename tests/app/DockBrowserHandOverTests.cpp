// Handing a page to the browser that installs web applications: the choice through
// the launcher seam, and the desktop's launcher itself against desktop files
// of the test's own data directory that record what they were asked to open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VelmoraApp/models/DockBrowserHandOver.h"
#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

// Checks which browser receives a page, first with a launcher that only notes its calls, then with
// the desktop's launcher and real desktop files. DockBrowserHandOver::open tries the preferred
// browser and turns to the default one when openWith returns false; here a single flag decides
// both has and openWith. In the desktop tests, a launched script writes its argument to a file,
// and opened() waits for that file. These tests depend on separate data directories, because one
// installs the preferred browser and the other expects it to be absent.
class RecordingLauncher : public DesktopLauncher {
public:
    explicit RecordingLauncher(bool installed) : installed_(installed) {}

    bool has(std::string_view desktopFileId) override {
        calls.push_back("has " + std::string(desktopFileId));
        return installed_;
    }
    bool openWith(std::string_view desktopFileId, const Url& url) override {
        calls.push_back("with " + std::string(desktopFileId) + " " + url.text());
        return installed_;
    }
    void openWithDefault(const Url& url) override { calls.push_back("default " + url.text()); }

    std::vector<std::string> calls;

private:
    bool installed_;
};

TEST(DockBrowserHandOverTest, OpensWithGnomeWebOrElseTheDefaultBrowser) {
    const Url page = *Url::parse("https://a1.box.example/notes");
    RecordingLauncher installed(true);
    EXPECT_EQ(DockBrowserHandOver::browser(installed), DockBrowserHandOver::Browser::gnomeWeb);
    // Drops what browser() asked, so that the comparison below sees the calls of open() alone.
    installed.calls.clear();
    DockBrowserHandOver::open(page, installed);
    // There is no "has" entry: open() does not ask first but tries the browser and goes by the
    // result.
    EXPECT_EQ(installed.calls, std::vector<std::string>{"with org.gnome.Epiphany.desktop https://a1.box.example/notes"});

    RecordingLauncher missing(false);
    EXPECT_EQ(DockBrowserHandOver::browser(missing), DockBrowserHandOver::Browser::defaultBrowser);
    missing.calls.clear();
    DockBrowserHandOver::open(page, missing);
    // The order matters: the default browser gets the page only after the first attempt has
    // returned false.
    EXPECT_EQ(missing.calls, (std::vector<std::string>{"with org.gnome.Epiphany.desktop https://a1.box.example/notes",
                                                       "default https://a1.box.example/notes"}));
}

// A desktop file in the test's own XDG data directory whose program writes
// the address it was given into a file.
class RecordingDesktopFile {
public:
    // Without a MIME type the entry claims no kind of address, so it is there to be found by its
    // id. With one, it can also be chosen as a default handler.
    RecordingDesktopFile(const std::string& desktopFileId, const std::string& mimeType = "") {
        const char* data = std::getenv("XDG_DATA_HOME");
        EXPECT_NE(data, nullptr) << "the test environment gives every test a data directory of its own";
        const std::filesystem::path root = data != nullptr ? data : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root / "applications");
        record_ = root / (desktopFileId + ".opened");
        const auto script = root / (desktopFileId + ".sh");
        {
            // The inner block closes the stream, so the script is completely on disk before
            // anything can start it.
            std::ofstream out(script);
            // The address goes to a ".part" file that is then renamed. opened() checks only that
            // the record exists, so without the rename it could read a half-written address. The
            // printf format adds no newline, which lets the text be compared exactly.
            out << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << record_.string() << ".part\" && mv \"" << record_.string()
                << ".part\" \"" << record_.string() << "\"\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream desktop(root / "applications" / desktopFileId);
        desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string() << " %u\n";
        if (!mimeType.empty()) desktop << "MimeType=" << mimeType << ";\n";
    }

    // What the program was given, once it has run.
    std::optional<std::string> opened() const {
        // Keeps the main loop running while it waits. An empty result means that the program left
        // no record before the wait ended.
        if (!MainLoopPump::runUntil([&] { return std::filesystem::exists(record_); })) return std::nullopt;
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path record_;
};

TEST(DockBrowserHandOverTest, TheDesktopLauncherFindsTheBrowserByItsDesktopFileId) {
    RecordingDesktopFile browser(std::string(DockBrowserHandOver::desktopFileId));
    EXPECT_EQ(DockBrowserHandOver::browser(GioDesktopLauncher::shared()), DockBrowserHandOver::Browser::gnomeWeb);
    // The escaped space and the query show that the address reaches the program unchanged: "%20"
    // must not arrive as a space.
    const Url page = *Url::parse("https://a1.box.example/notes%20list?x=1");
    DockBrowserHandOver::open(page, GioDesktopLauncher::shared());
    EXPECT_EQ(browser.opened(), page.text());
    EXPECT_FALSE(GioDesktopLauncher::shared().openWith("org.velmora.NotInstalled.desktop", page));
}

TEST(DockBrowserHandOverTest, WithoutTheBrowserTheDesktopsDefaultBrowserOpensThePage) {
    RecordingDesktopFile fallback("org.velmora.TestBrowser.desktop", "x-scheme-handler/https");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::filesystem::create_directories(config);
    // The temporary stream closes at the end of the statement, so the association is on disk
    // before the launcher looks for the handler of https addresses.
    std::ofstream(std::filesystem::path(config) / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=org.velmora.TestBrowser.desktop\n";

    const Url page = *Url::parse("https://box.example/");
    EXPECT_EQ(DockBrowserHandOver::browser(GioDesktopLauncher::shared()), DockBrowserHandOver::Browser::defaultBrowser);
    DockBrowserHandOver::open(page, GioDesktopLauncher::shared());
    EXPECT_EQ(fallback.opened(), page.text());
}

}  // namespace
