/*
 * Feeds JSON objects and small files to the configuration reader and compares the results with
 * expected values. The first test goes straight from JSON to an AppConfiguration, the next two go
 * through BundleInfo::load, and the last checks only which path is chosen. They meet in one rule:
 * a bad file loads as an empty object, and an empty object yields an unconfigured app with version
 * "0 (0)". The tests that write files use temporary folders named after the process id and delete
 * them at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "VelmoraApp/platform/AppConfiguration.h"
#include "VelmoraApp/platform/BundleInfo.h"

using namespace velmora;
using nlohmann::json;

namespace {

TEST(AppConfiguration, ReadsEachKeyWithItsFallback) {
    struct Case {
        json info;
        RuntimeMode mode;
        std::string version;
        std::optional<std::string> group;
    };
    const auto live = RuntimeMode::live(*LiveConfiguration::make("https://control.example"));
    // Each field falls back on its own: the number 443 as origin gives unconfigured while "2.3" is
    // still read, making "2.3 (0)". A numeric 2.3 is not turned into text, so that row ends at "0
    // (0)". An origin with a path is refused, but a lone trailing slash is accepted and equals the
    // origin without it. An empty group stays an empty string, distinct from a missing one.
    const std::vector<Case> cases = {
        {json::object(), RuntimeMode::unconfigured(), "0 (0)", std::nullopt},
        {{{"VelmoraControlOrigin", "https://control.example/"},
          {"CFBundleShortVersionString", "2.3"},
          {"CFBundleVersion", "41"},
          {"VelmoraAppGroup", "velmora-group"}},
         live,
         "2.3 (41)",
         "velmora-group"},
        {{{"VelmoraControlOrigin", 443}, {"CFBundleShortVersionString", "2.3"}}, RuntimeMode::unconfigured(), "2.3 (0)",
         std::nullopt},
        {{{"VelmoraControlOrigin", "https://control.example/app"}, {"CFBundleVersion", "41"}},
         RuntimeMode::unconfigured(), "0 (41)", std::nullopt},
        {{{"CFBundleShortVersionString", 2.3}, {"VelmoraAppGroup", 7}}, RuntimeMode::unconfigured(), "0 (0)",
         std::nullopt},
        {{{"VelmoraAppGroup", ""}}, RuntimeMode::unconfigured(), "0 (0)", ""},
        {json::array(), RuntimeMode::unconfigured(), "0 (0)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto configuration = AppConfiguration::fromInfo(c.info);
        EXPECT_EQ(configuration.runtimeMode, c.mode) << c.info.dump();
        EXPECT_EQ(configuration.appVersion, c.version) << c.info.dump();
        EXPECT_EQ(configuration.appGroup, c.group) << c.info.dump();
        EXPECT_EQ(configuration, (AppConfiguration{c.mode, c.version, c.group}));
    }
}

TEST(BundleInfo, MissingOrBrokenFilesReadAsEmpty) {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of its statement, so the text is written out before
    // load opens the path.
    auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    };
    EXPECT_EQ(BundleInfo::load(dir / "absent.json"), json::object());
    EXPECT_EQ(BundleInfo::load(write("broken.json", "{\"a\":")), json::object());
    EXPECT_EQ(BundleInfo::load(write("array.json", "[1]")), json::object());
    // The folder itself is passed as the file: it exists, yet yields no JSON.
    EXPECT_EQ(BundleInfo::load(dir), json::object());
    EXPECT_EQ(BundleInfo::load(write("ok.json", R"({"VelmoraAppGroup":"g"})")), (json{{"VelmoraAppGroup", "g"}}));
    std::filesystem::remove_all(dir);
}

TEST(BundleInfo, TheBuiltInfoFileSitsBesideThePrograms) {
    // Tests are built into the same bin directory as the programs.
    auto info = BundleInfo::load(BundleInfo::installedFile());
    ASSERT_TRUE(info.contains("VelmoraAppGroup"));
    auto configuration = AppConfiguration::fromInfo(info);
    EXPECT_NE(configuration.appVersion, "0 (0)");
}

}  // namespace

namespace velmora {
namespace {

// Built, the programs read the Info.json beside them; installed, the one in
// the data folder beside their own (bin/../share/velmora), wherever the
// installation's root is.
TEST(BundleInfo, FindsTheFileBesideTheProgramFirstThenInTheInstalledDataFolder) {
    const struct {
        const char* name;
        std::vector<std::string> present;
        std::string found;
    } cases[] = {
        {"build folder", {"bin/Info.json"}, "bin/Info.json"},
        {"installed", {"share/velmora/Info.json"}, "share/velmora/Info.json"},
        {"beside wins over installed", {"bin/Info.json", "share/velmora/Info.json"}, "bin/Info.json"},
        {"neither: beside, which reads as empty", {}, "bin/Info.json"},
        {"a folder named Info.json is not the file", {"share/velmora/Info.json/"}, "bin/Info.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = std::filesystem::temp_directory_path() / ("velmora-layout-" + std::to_string(::getpid()));
        // Rows share one root, so files left from an earlier row would change which path wins.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "bin");
        for (const auto& file : c.present) {
            if (file.ends_with('/')) {
                std::filesystem::create_directories(root / file);
            } else {
                // An output stream does not create missing folders, and only bin is made above.
                std::filesystem::create_directories((root / file).parent_path());
                std::ofstream(root / file) << "{}";
            }
        }
        // The program file is never created; its path alone tells fileFor where to look.
        EXPECT_EQ(BundleInfo::fileFor(root / "bin" / "velmora"), root / c.found);
        std::filesystem::remove_all(root);
    }
}

}  // namespace
}  // namespace velmora
