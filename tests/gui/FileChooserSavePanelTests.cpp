// The save dialog opens in the person's download folder, never in the
// folder the program happened to be started from.

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "VelmoraApp/ui/dialogs/FileChooserSavePanel.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

// Points the desktop's download folder at `folder` (as xdg-user-dirs
// writes it) and makes GLib read it again.
void setDownloadFolder(const std::filesystem::path& folder) {
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
    g_reload_user_special_dirs_cache();
}

TEST(FileChooserSavePanel, OpensInTheDownloadFolderElseTheHomeFolder) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run through scripts/with-test-env.sh";
    const std::filesystem::path home = g_get_home_dir();
    const std::filesystem::path downloads = home / "Fetched";
    std::filesystem::create_directories(downloads);

    struct Case {
        const char* name;
        std::filesystem::path configured;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"download folder", downloads, downloads},
        {"download folder missing", home / "Gone", home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDownloadFolder(c.configured);
        EXPECT_EQ(FileChooserSavePanel::startFolder(), c.expected);

        std::optional<std::string> shownFolder;
        std::optional<std::string> shownName;
        FileChooserSavePanel panel([&](Gtk::FileChooserNative& dialog) -> std::optional<std::filesystem::path> {
            // GTK checks the folder it was given in the background before
            // the chooser reports it.
            MainLoopPump::runUntil([&] { return dialog.get_current_folder() != nullptr; });
            if (auto folder = dialog.get_current_folder()) shownFolder = folder->get_path();
            shownName = dialog.get_current_name();
            return std::nullopt;
        });
        bool answered = false;
        auto shown = panel.show("report.pdf", [&](const std::optional<std::filesystem::path>&) { answered = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return answered; }));
        EXPECT_EQ(shownFolder, c.expected.string());
        EXPECT_EQ(shownName, "report.pdf");
    }
}

}  // namespace
