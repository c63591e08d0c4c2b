/*
 * Checks where the defaults file lives and that values written to it can be read back, replaced
 * and removed. The path rules are tested with plain strings; the storage tests work on real files
 * in a temporary folder and go through separate UserDefaults objects on one path, so that a value
 * has to travel through the file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "VelmoraApp/platform/UserDefaults.h"
#include "tests/domain/SendTestFolder.h"

using namespace velmora;

namespace {

TEST(UserDefaultsTest, StandardFileFollowsTheConfigHome) {
    EXPECT_EQ(UserDefaults::standardFile("/cfg", "/home/o"), std::filesystem::path("/cfg/velmora/defaults.ini"));
    // A relative config home is ignored like an unset one, and the path falls back to .config
    // under the home folder.
    EXPECT_EQ(UserDefaults::standardFile("relative", "/home/o"),
              std::filesystem::path("/home/o/.config/velmora/defaults.ini"));
    EXPECT_EQ(UserDefaults::standardFile(nullptr, "/home/o"),
              std::filesystem::path("/home/o/.config/velmora/defaults.ini"));
    EXPECT_EQ(UserDefaults::standardFile(nullptr, nullptr), std::nullopt);
}

TEST(UserDefaultsTest, ValuesSurviveANewReaderAndRemovalTouchesOneKey) {
    SendTestFolder folder;
    const auto file = folder / "velmora" / "defaults.ini";
    // Each temporary object is gone after its write, so the reader below can find these values
    // only on disk. The second value holds a line break, an equals sign and brackets, which would
    // break an ini file if written unescaped.
    UserDefaults(file).setString("agent-host", "box.example");
    UserDefaults(file).setString("note", "line one\nline two = [x]");

    const UserDefaults reader(file);
    EXPECT_EQ(reader.string("agent-host"), "box.example");
    EXPECT_EQ(reader.string("note"), "line one\nline two = [x]");
    EXPECT_EQ(reader.string("missing"), std::nullopt);

    reader.remove("agent-host");
    EXPECT_EQ(UserDefaults(file).string("agent-host"), std::nullopt);
    EXPECT_EQ(UserDefaults(file).string("note"), "line one\nline two = [x]");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the settings file is left: no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(UserDefaultsTest, AnUnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
    SendTestFolder folder;
    const auto file = folder / "defaults.ini";
    writeFile(file, "\x01not a key file[");
    const UserDefaults defaults(file);
    EXPECT_EQ(defaults.string("agent-host"), std::nullopt);
    defaults.setString("agent-host", "box.example");
    EXPECT_EQ(defaults.string("agent-host"), "box.example");
}

TEST(UserDefaultsTest, TheStandardDefaultsLiveInTheConfigHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The test needs XDG_CONFIG_HOME set in its environment; stopping here keeps a null pointer
    // out of the path below.
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(UserDefaults::standard().file(), std::filesystem::path(config) / "velmora" / "defaults.ini");
}

}  // namespace
