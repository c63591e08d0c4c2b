/*
 * Exercises the download folder on a real file system, inside a temporary directory made for each
 * test. destination() creates a private folder with a random name under the root and returns a
 * path in it without writing the file; remove() takes such a path and deletes its folder, and
 * removeAll() deletes the root. Most of the cases plant links, foreign folders or odd paths and
 * then confirm that nothing outside the root was touched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "VelmoraDomain/web/DownloadFolder.h"
#include "VelmoraDomain/web/SavedDownload.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

class DownloadFolderTest : public testing::Test {
protected:
    // mkdtemp writes the final name over the X characters in place, so pattern must be a mutable
    // string and is read only afterwards. root is deliberately not created here: some tests need
    // it missing, others put a file or a link in its place.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-downloads-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "cache" / "velmora" / "VelmoraDownloads";
        outside = base / "outside";
        fs::create_directories(outside / "inner");
        write(outside / "keep.txt");
        write(outside / "inner" / "keep.txt");
    }
    void TearDown() override { fs::remove_all(base); }

    static void write(const fs::path& file) { std::ofstream(file) << "content"; }

    // Everything planted outside the download folder is still there.
    void expectOutsideIntact() const {
        EXPECT_TRUE(fs::exists(outside / "keep.txt"));
        EXPECT_TRUE(fs::exists(outside / "inner" / "keep.txt"));
        // Exactly two entries, keep.txt and inner, so this also notices anything that was added to
        // the outside folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    }

    // lstat describes a link itself rather than its target. The mask keeps the set-id and sticky
    // bits, so a comparison with 0700 fails if one of them is set.
    static mode_t modeOf(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    fs::path base;
    fs::path root;
    fs::path outside;
};

TEST_F(DownloadFolderTest, DestinationMakesAPrivateUuidFolderPerDownload) {
    const DownloadFolder folder(root);
    auto first = folder.destination("report.pdf");
    auto second = folder.destination("report.pdf");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());

    EXPECT_NE(first->parent_path(), second->parent_path());
    EXPECT_EQ(first->filename(), "report.pdf");
    EXPECT_EQ(second->filename(), "report.pdf");
    // A version 4 UUID in upper case: the third group starts with 4, and the fourth with 8, 9, A
    // or B.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const fs::path& file : {*first, *second}) {
        EXPECT_EQ(file.parent_path().parent_path(), root);
        EXPECT_TRUE(std::regex_match(file.parent_path().filename().string(), uuid)) << file;
        EXPECT_TRUE(fs::is_directory(file.parent_path()));
        EXPECT_EQ(modeOf(file.parent_path()), 0700u);
        EXPECT_FALSE(fs::exists(file)) << "the web view writes the file itself";
    }
    EXPECT_EQ(modeOf(root), 0700u);
    // The folder above the root has to be private as well, since whoever can write there could
    // rename or replace the root.
    EXPECT_EQ(modeOf(root.parent_path()), 0700u);
}

// Only the last part of the suggested name counts, and its leading dot is removed, so
// "../../outside/.evil" becomes "evil" and cannot climb out or be hidden. Without a suggestion the
// file is called "download".
TEST_F(DownloadFolderTest, DestinationNamesTheFileSafely) {
    auto file = DownloadFolder(root).destination("../../outside/.evil");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->filename(), "evil");
    EXPECT_EQ(file->parent_path().parent_path(), root);
    EXPECT_EQ(DownloadFolder(root).destination(std::nullopt)->filename(), "download");
}

TEST_F(DownloadFolderTest, DestinationTightensAnExistingOpenFolder) {
    fs::create_directories(root);
    // Set explicitly because the mode given by create_directories depends on the umask of the
    // process.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_TRUE(DownloadFolder(root).destination("a").has_value());
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST_F(DownloadFolderTest, DestinationRefusesARootThatIsALink) {
    fs::create_directories(root.parent_path());
    fs::create_directory_symlink(outside, root);
    auto file = DownloadFolder(root).destination("a.txt");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), DownloadFolderFailure::unsafe);
    expectOutsideIntact();
}

TEST_F(DownloadFolderTest, DestinationRefusesAFileOrSomeoneElsesFolder) {
    fs::create_directories(root.parent_path());
    write(root);
    EXPECT_EQ(DownloadFolder(root).destination("a").error(), DownloadFolderFailure::unsafe);
    // Frees the path, so that the part run as root can create a directory there.
    fs::remove(root);

    // A folder that belongs to another user: made so when running as root,
    // else one that already does (the file system root).
    fs::path foreign = "/";
    if (::geteuid() == 0) {
        fs::create_directory(root);
        ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
        foreign = root;
    }
    const mode_t before = modeOf(foreign);
    EXPECT_EQ(DownloadFolder(foreign).destination("a").error(), DownloadFolderFailure::unsafe);
    // Ownership has to be checked before the mode is tightened. When running as root the chmod
    // would succeed, so only the unchanged mode shows that it was not tried.
    EXPECT_EQ(modeOf(foreign), before);
    if (foreign == root) {
        EXPECT_TRUE(fs::is_empty(root));
    }
}

TEST_F(DownloadFolderTest, DestinationFailsWithoutAPlace) {
    // A plain file now stands where the cache directory belongs, so no folder can be created below
    // it. That is a different failure from a relative or empty root, which names no usable place
    // at all.
    write(base / "cache");
    EXPECT_EQ(DownloadFolder(root).destination("a").error(), DownloadFolderFailure::cannotCreate);
    EXPECT_EQ(DownloadFolder("relative/VelmoraDownloads").destination("a").error(), DownloadFolderFailure::unavailable);
    EXPECT_EQ(DownloadFolder(fs::path()).destination("a").error(), DownloadFolderFailure::unavailable);
}

TEST_F(DownloadFolderTest, RemoveDeletesOnlyTheDownloadsOwnFolder) {
    const DownloadFolder folder(root);
    const fs::path kept = *folder.destination("kept.txt");
    const fs::path gone = *folder.destination("gone.txt");
    write(kept);
    write(gone);
    // The nested folder makes the download folder more than a flat list of files, so remove() has
    // to delete recursively.
    fs::create_directory(gone.parent_path() / "nested");
    write(gone.parent_path() / "nested" / "x");
    write(root / "loose.txt");

    folder.remove(gone);
    EXPECT_FALSE(fs::exists(gone.parent_path()));
    EXPECT_TRUE(fs::exists(kept));

    // The root, a file directly in it, a folder of it and files elsewhere stay.
    for (const fs::path& other : {root, root / "loose.txt", kept.parent_path(), outside / "inner" / "keep.txt",
                                  fs::path("relative") / kept.parent_path().filename() / "x"}) {
        // Nothing may happen for these. Even the download folder's own path is ignored, because
        // remove() expects a file inside it, and a relative path does not count although its
        // middle part is a valid folder name.
        folder.remove(other);
    }
    // Starts with the root as text, but the dots lead to cache/velmora/outside/x, which is not
    // below it. A plain prefix comparison would be fooled.
    folder.remove(root / "loose.txt" / ".." / ".." / "outside" / "x");
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(root / "loose.txt"));
    expectOutsideIntact();

    // Standardised: dots in the address do not hide the download folder.
    folder.remove(root / "." / kept.parent_path().filename() / "sub" / ".." / "kept.txt");
    // "sub" does not exist, so the dots have to be resolved in the text of the path and not by the
    // file system.
    EXPECT_FALSE(fs::exists(kept.parent_path()));
}

TEST_F(DownloadFolderTest, RemoveNeverFollowsAPlantedLink) {
    const DownloadFolder folder(root);
    const fs::path file = *folder.destination("a.txt");
    write(file);
    fs::create_directory_symlink(outside, file.parent_path() / "link");
    fs::create_symlink(outside / "keep.txt", file.parent_path() / "file-link");
    // A download folder that is itself a link to a folder elsewhere.
    fs::create_directory_symlink(outside, root / "6F9619FF-8B86-4011-B42D-00C04FC964FF");

    folder.remove(file);
    // The name is a valid UUID, so the path looks like a real download. The link itself must go,
    // while keep.txt in the folder it points to must survive.
    folder.remove(root / "6F9619FF-8B86-4011-B42D-00C04FC964FF" / "keep.txt");
    EXPECT_FALSE(fs::exists(file.parent_path()));
    // symlink_status looks at the link itself. exists() on the plain path would follow it and
    // report on the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "6F9619FF-8B86-4011-B42D-00C04FC964FF")));
    expectOutsideIntact();
}

TEST_F(DownloadFolderTest, RemoveLeavesARootThatIsALinkAlone) {
    const DownloadFolder folder(root);
    fs::create_directories(root.parent_path());
    fs::create_directory_symlink(outside, root);
    // Through the link this path reaches a real file in the outside folder, so the root has to be
    // examined before anything below it is deleted.
    folder.remove(root / "inner" / "keep.txt");
    expectOutsideIntact();
}

// Links are planted at two depths, directly in the root and inside a download folder, because a
// recursive delete must not follow them at either level.
TEST_F(DownloadFolderTest, RemoveAllEmptiesTheFolderButNotWhatLinksPointAt) {
    const DownloadFolder folder(root);
    const fs::path file = *folder.destination("a.txt");
    write(file);
    fs::create_directory_symlink(outside, root / "link");
    fs::create_directory_symlink(outside, file.parent_path() / "link");

    folder.removeAll();
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    // Only the root itself is removed; the folder above it stays.
    EXPECT_TRUE(fs::is_directory(root.parent_path()));
    expectOutsideIntact();

    // A missing folder is the desired state.
    folder.removeAll();
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));

    // A root that is a link goes as a link; its target stays.
    fs::create_directory_symlink(outside, root);
    folder.removeAll();
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    expectOutsideIntact();
}

// An absolute cache directory is used, with or without a trailing slash. A relative or null one
// falls back to .cache in the home directory, and if the home is not absolute either, there is no
// root. The root thus never depends on the current directory.
TEST(DownloadFolder, TemporaryRootLiesInTheUsersPrivateCache) {
    EXPECT_EQ(DownloadFolder::temporaryRoot("/x/cache", "/home/u"), fs::path("/x/cache/velmora/VelmoraDownloads"));
    EXPECT_EQ(DownloadFolder::temporaryRoot("/x/cache/", "/home/u"), fs::path("/x/cache/velmora/VelmoraDownloads"));
    EXPECT_EQ(DownloadFolder::temporaryRoot("cache", "/home/u"), fs::path("/home/u/.cache/velmora/VelmoraDownloads"));
    EXPECT_EQ(DownloadFolder::temporaryRoot("", "/home/u"), fs::path("/home/u/.cache/velmora/VelmoraDownloads"));
    EXPECT_EQ(DownloadFolder::temporaryRoot(nullptr, "/home/u"), fs::path("/home/u/.cache/velmora/VelmoraDownloads"));
    EXPECT_EQ(DownloadFolder::temporaryRoot(nullptr, "home/u"), std::nullopt);
    EXPECT_EQ(DownloadFolder::temporaryRoot(nullptr, nullptr), std::nullopt);

    const fs::path temporary = DownloadFolder::temporary().root();
    EXPECT_EQ(temporary.filename(), "VelmoraDownloads");
    EXPECT_TRUE(temporary.is_absolute());
    EXPECT_NE(temporary.parent_path(), fs::temp_directory_path());
    // Both calls must return the same object, so that the whole process shares one folder.
    EXPECT_EQ(&DownloadFolder::temporary(), &DownloadFolder::temporary());
}

// The full path is the identity and the last part only the displayed name. Two downloads called
// "report final.pdf" in different folders therefore stay distinct.
TEST(SavedDownload, IsNamedAndIdentifiedByItsFile) {
    const SavedDownload saved(fs::path("/r/6F9619FF-8B86-4011-B42D-00C04FC964FF/report final.pdf"));
    EXPECT_EQ(saved.name(), "report final.pdf");
    EXPECT_EQ(saved.id(), saved.file());
    EXPECT_EQ(saved, SavedDownload(saved.file()));
    EXPECT_NE(saved, SavedDownload("/r/other/report final.pdf"));
}

}  // namespace
