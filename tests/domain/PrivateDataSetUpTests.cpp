// The program's folders under the user's data, cache and config folders:
// made private whatever the umask, and tightened when an earlier run or a
// looser umask left them open, without ever following a link out.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VelmoraDomain/base/PrivateDataSetUp.h"
#include "VelmoraDomain/base/PrivateFolder.h"
#include "tests/domain/SendTestFolder.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

void makeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
}

void makeFile(const fs::path& path, mode_t mode) {
    writeFile(path, "data");
    ::chmod(path.c_str(), mode);
}

// Every entry below `root` (links not followed) whose group or other bits are set.
std::vector<std::string> openEntries(const fs::path& root) {
    std::vector<std::string> open;
    if ((modeOf(root) & 077) != 0) open.push_back(root.string());
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) continue;
        if ((modeOf(it->path()) & 077) != 0) open.push_back(it->path().string());
    }
    return open;
}

class PrivateDataSetUpTest : public testing::Test {
protected:
    void SetUp() override {
        ::umask(022);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    SendTestFolder folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(PrivateDataSetUpTest, LooseFoldersAndFilesOfAnEarlierRunAreTightenedAndLinksAreNotFollowed) {
    const fs::path store = folder / "data" / "velmora";
    makeFolder(store / "storage" / "deep", 0755);
    makeFile(store / "cookies.sqlite", 0644);
    makeFile(store / "storage" / "deep" / "salt", 0666);
    makeFile(store / "owner-only", 0400);
    ::chmod(store.c_str(), 0775);
    // Something of the user's outside, reachable through links inside.
    makeFolder(folder / "elsewhere", 0755);
    makeFile(folder / "elsewhere" / "notes", 0644);
    fs::create_symlink(folder / "elsewhere" / "notes", store / "linked-file");
    fs::create_symlink(folder / "elsewhere", store / "linked-folder");

    ASSERT_TRUE(PrivateFolder(store).tighten().has_value());

    EXPECT_EQ(openEntries(store), std::vector<std::string>{});
    EXPECT_EQ(modeOf(store), 0700u);
    EXPECT_EQ(modeOf(store / "storage" / "deep"), 0700u);
    EXPECT_EQ(modeOf(store / "cookies.sqlite"), 0600u);
    EXPECT_EQ(modeOf(store / "storage" / "deep" / "salt"), 0600u);
    EXPECT_EQ(modeOf(store / "owner-only"), 0400u) << "tightening never adds a permission";
    EXPECT_EQ(modeOf(folder / "elsewhere"), 0755u);
    EXPECT_EQ(modeOf(folder / "elsewhere" / "notes"), 0644u);
}

TEST_F(PrivateDataSetUpTest, AFolderThatIsALinkIsRefusedAndItsTargetLeftAlone) {
    makeFolder(folder / "elsewhere", 0755);
    makeFile(folder / "elsewhere" / "notes", 0644);
    fs::create_directories(folder / "data");
    fs::create_symlink(folder / "elsewhere", folder / "data" / "velmora");

    EXPECT_EQ(PrivateFolder(folder / "data" / "velmora").prepare().error(), PrivateFolderFailure::unsafe);
    EXPECT_FALSE(PrivateFolder(folder / "data" / "velmora").tighten().has_value());
    EXPECT_EQ(modeOf(folder / "elsewhere"), 0755u);
    EXPECT_EQ(modeOf(folder / "elsewhere" / "notes"), 0644u);

    makeFile(folder / "cache" / "velmora", 0600);
    EXPECT_EQ(PrivateFolder(folder / "cache" / "velmora").prepare().error(), PrivateFolderFailure::unsafe);
}

TEST_F(PrivateDataSetUpTest, TheProgramsFoldersAreMadePrivateUnderAnyUmaskAndLaterFilesArePrivateToo) {
    makeFolder(folder / "config" / "velmora", 0755);
    makeFile(folder / "config" / "velmora" / "defaults.ini", 0644);
    makeFolder(folder / "data" / "group.test" / "SendOutbox", 0777);

    const auto setUp = PrivateDataSetUp::application("webkitgtk", "group.test");
    EXPECT_EQ(setUp.folders(), (std::vector<fs::path>{folder / "data" / "velmora", folder / "cache" / "velmora",
                                                       folder / "config" / "velmora", folder / "data" / "webkitgtk",
                                                       folder / "cache" / "webkitgtk", folder / "data" / "group.test"}));
    ASSERT_TRUE(setUp.run());
    for (const fs::path& made : setUp.folders()) EXPECT_EQ(modeOf(made), 0700u) << made;
    // An XDG folder a fresh account lacks is made private as well; existing
    // ones are the user's own and keep their mode.
    EXPECT_EQ(modeOf(folder / "cache"), 0700u);
    EXPECT_EQ(modeOf(folder / "data"), 0755u);

    // What the process (or a web process it starts later) creates after.
    fs::create_directories(folder / "data" / "webkitgtk" / "storage");
    writeFile(folder / "cache" / "webkitgtk" / "HSTS" / "hsts-storage.sqlite", "x");
    for (const fs::path& made : setUp.folders()) EXPECT_EQ(openEntries(made), std::vector<std::string>{});
}

// Later files are private through the umask: a profile an earlier, looser
// run left is walked once, and later starts walk a folder again only when
// it was itself found open or lacks the record of a walk that went through.
TEST_F(PrivateDataSetUpTest, AnEarlierProfileIsWalkedOnceAndAgainOnlyWhereSomethingMayBeOpen) {
    const fs::path cache = folder / "cache" / "velmora";
    const fs::path record = cache / "WebKitCache" / "Version 17" / "Records" / "0a1b";
    makeFolder(record.parent_path(), 0755);
    makeFile(record, 0644);
    makeFile(folder / "data" / "velmora" / "cookies.sqlite", 0644);
    ::chmod(cache.c_str(), 0700);
    const auto setUp = PrivateDataSetUp::application("velmora", std::nullopt);

    ASSERT_TRUE(setUp.run());
    for (const fs::path& made : setUp.folders()) EXPECT_EQ(openEntries(made), std::vector<std::string>{}) << made;

    // The next start does not walk again; the folders themselves are still made private.
    ::chmod(record.c_str(), 0644);
    ::chmod((folder / "data" / "velmora").c_str(), 0750);
    ASSERT_TRUE(setUp.run());
    EXPECT_EQ(modeOf(record), 0644u) << "walked again";
    EXPECT_EQ(modeOf(folder / "data" / "velmora"), 0700u);

    // A folder found open again (copied or restored from elsewhere) is walked again ...
    ::chmod(cache.c_str(), 0755);
    ASSERT_TRUE(setUp.run());
    EXPECT_EQ(openEntries(cache), std::vector<std::string>{});
    // ... and so is one whose record is gone or of other rules.
    ::chmod(record.c_str(), 0644);
    writeFile(cache / PrivateFolder::walkRecordName, "walked 0\n");
    ASSERT_TRUE(setUp.run());
    EXPECT_EQ(openEntries(cache), std::vector<std::string>{});
    EXPECT_EQ(modeOf(cache / PrivateFolder::walkRecordName), 0600u);
}

TEST_F(PrivateDataSetUpTest, AWalkThatFailedLeavesNoRecordAndRunsAgain) {
    // Deeper than the walk goes: it tightens what it reaches and fails.
    fs::path deep = folder / "data" / "velmora";
    for (int level = 0; level < 70; ++level) deep /= "d";
    makeFolder(deep, 0755);
    makeFile(folder / "data" / "velmora" / "loose", 0644);

    const PrivateFolder store(folder / "data" / "velmora");
    EXPECT_FALSE(store.tightenOnce().has_value());
    EXPECT_EQ(modeOf(folder / "data" / "velmora" / "loose"), 0600u);
    EXPECT_FALSE(fs::exists(folder / "data" / "velmora" / PrivateFolder::walkRecordName));
    EXPECT_FALSE(store.tightenOnce().has_value()) << "the failed walk was taken as done";

    fs::remove_all(folder / "data" / "velmora" / "d");
    const auto walked = store.tightenOnce();
    const auto again = store.tightenOnce();
    ASSERT_TRUE(walked.has_value() && again.has_value());
    EXPECT_TRUE(*walked);
    EXPECT_FALSE(*again);
}

TEST_F(PrivateDataSetUpTest, TheShareToolTouchesOnlyTheSharedContainerAndOddNamesAreLeftOut) {
    EXPECT_EQ(PrivateDataSetUp::shareTool("group.test").folders(),
              std::vector<fs::path>{folder / "data" / "group.test"});
    EXPECT_EQ(PrivateDataSetUp::shareTool("../escape").folders(), std::vector<fs::path>{});
    EXPECT_EQ(PrivateDataSetUp::application("velmora", std::nullopt).folders().size(), 3u);

    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", folder.path().c_str(), 1);
    EXPECT_EQ(PrivateDataSetUp::shareTool("group.test").folders(),
              std::vector<fs::path>{folder / ".local" / "share" / "group.test"});
}

}  // namespace
