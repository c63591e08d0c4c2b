/*
 * Follows a finished download until it is placed, dropped or reported. arrive() puts a file into
 * the download folder, a DownloadSavePanel presents it, and RecordingPresenter keeps the answer
 * callback so that the test chooses the moment and the path. Answering closes the panel and
 * removes the download's own folder, and the names of files that could not be kept collect in
 * failures. The static place() is also tested alone, where removing that folder is left to the
 * caller.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraDomain/base/PrivateDataSetUp.h"
#include "VelmoraApp/webview/core/DownloadSavePanel.h"
#include "tests/app/DownloadTestFolder.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Gives 0 when the path cannot be examined.
dev_t deviceOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// Nothing but the expected names: no temporary file stayed behind.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// Panels that the test answers; it sees what each proposed and whether it
// was closed.
class RecordingPresenter : public SavePanelPresenter {
public:
    // Shared by the presenter's list and the panel it returned, so a test can still inspect a
    // panel and call its answer after the owner has destroyed it.
    struct Shown {
        std::string name;
        Answer answer;
        bool closed = false;
    };

    std::unique_ptr<Panel> show(const std::string& suggestedName, Answer answer) override {
        auto shown = std::make_shared<Shown>(Shown{suggestedName, answer});
        panels.push_back(shown);
        // Here the answer runs inside show(), before the caller has received the panel object. The
        // panel is recorded first, so the test can still find it.
        if (answerAtOnce) answer(*answerAtOnce);
        return std::make_unique<Closing>(shown);
    }

    std::vector<std::shared_ptr<Shown>> panels;
    // The outer optional says whether to answer at once, the inner one what to answer: an empty
    // inner value is a cancellation, an empty outer one leaves the panel waiting.
    std::optional<std::optional<fs::path>> answerAtOnce;

private:
    struct Closing : Panel {
        explicit Closing(std::shared_ptr<Shown> shown) : shown(std::move(shown)) {}
        void close() override { shown->closed = true; }
        std::shared_ptr<Shown> shown;
    };
};

class DownloadSavePanelTest : public testing::Test {
protected:
    // Both paths are built from local, which must therefore be declared before them.
    DownloadSavePanelTest() : downloads(local / "VelmoraDownloads"), chosen(local / "Documents") {
        fs::create_directories(chosen);
    }

    // A file that arrived in a download folder of its own.
    SavedDownload arrive(const std::string& name, const std::string& content) {
        const fs::path file = downloads.destination(name).value();
        DownloadTestFolder::write(file, content);
        return SavedDownload(file);
    }

    std::unique_ptr<DownloadSavePanel> panel() {
        return std::make_unique<DownloadSavePanel>(presenter, downloads);
    }
    DownloadSavePanel::OnFailure recordFailure() {
        return [this](const std::string& name) { failures.push_back(name); };
    }
    // Each waiting download has one folder directly under the root, so zero means that nothing was
    // left behind.
    std::size_t downloadFolders() const { return DownloadTestFolder::entries(downloads.root()); }

    DownloadTestFolder local;
    DownloadFolder downloads;
    fs::path chosen;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::vector<std::string> failures;
};

// Moving to a free name and replacing a file, each on the same file system
// and across to another one (a tmpfs), where the file is copied.
TEST_F(DownloadSavePanelTest, PlacingMovesOrReplacesOnAndAcrossFileSystems) {
    // A rename cannot cross file systems, so a destination here forces the copying path.
    DownloadTestFolder memory("/dev/shm");
    ASSERT_FALSE(memory.path().empty());
    ASSERT_NE(deviceOf(memory.path()), deviceOf(local.path())) << "/dev/shm is not a file system of its own here";

    for (const fs::path& folder : {chosen, memory.path()}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(folder.string() + (replacing ? " replacing" : " free"));
            const fs::path destination = folder / (replacing ? "replaced.txt" : "free.txt");
            // The old text is longer than the new one on purpose. Writing "new" over it without
            // truncating would leave "new content that is longer".
            if (replacing) DownloadTestFolder::write(destination, "old content that is longer");
            const SavedDownload download = arrive("report.txt", "new");

            ASSERT_TRUE(DownloadSavePanel::place(download.file(), destination));
            EXPECT_EQ(DownloadTestFolder::read(destination), "new");
            EXPECT_FALSE(fs::exists(download.file()));
            // place() takes only the file away; the folder it arrived in stays until this call.
            downloads.remove(download.file());
        }
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"free.txt", "replaced.txt"}));
    }
}

// The program's files are private, but a download the person keeps is theirs:
// it gets the mode their own umask gives, on the same and on another file system.
TEST_F(DownloadSavePanelTest, AKeptDownloadHasThePersonsOwnFileMode) {
    ::umask(022);
    // The umask of 022 is set first to stand for the person's own, and only then are new files
    // made private. The download thus arrives as 0600, while the kept file must get 0666 without
    // the 022 bits, which is 0644.
    PrivateDataSetUp::restrictNewFiles();
    DownloadTestFolder memory("/dev/shm");
    ASSERT_FALSE(memory.path().empty());
    for (const fs::path& folder : {chosen, memory.path()}) {
        SCOPED_TRACE(folder.string());
        const SavedDownload download = arrive("report.txt", "new");
        // Checks the starting point: had the file arrived as 0644 already, the result below would
        // prove nothing.
        EXPECT_EQ(fs::status(download.file()).permissions() & fs::perms::all, fs::perms(0600));
        const fs::path destination = folder / "kept.txt";
        ASSERT_TRUE(DownloadSavePanel::place(download.file(), destination));
        EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms(0644));
        downloads.remove(download.file());
    }
}

// Three different causes give three different failures: the destination's parent is missing, a
// folder that is not empty stands at the destination, or the source does not exist.
TEST_F(DownloadSavePanelTest, PlacingThatFailsLeavesEverythingAsItWas) {
    const SavedDownload download = arrive("report.txt", "new");
    fs::create_directories(chosen / "a folder" / "inside");

    EXPECT_EQ(DownloadSavePanel::place(download.file(), chosen / "missing" / "report.txt"),
              std::unexpected(DownloadPlacementFailure::cannotWrite));
    EXPECT_EQ(DownloadSavePanel::place(download.file(), chosen / "a folder"),
              std::unexpected(DownloadPlacementFailure::cannotReplace));
    EXPECT_EQ(DownloadSavePanel::place(chosen / "gone.txt", chosen / "new.txt"),
              std::unexpected(DownloadPlacementFailure::cannotMove));

    EXPECT_EQ(DownloadTestFolder::read(download.file()), "new");
    EXPECT_TRUE(fs::exists(chosen / "a folder" / "inside"));
    // The missing parent was not created on the way, and no temporary file remains.
    EXPECT_EQ(namesIn(chosen), std::vector<std::string>{"a folder"});
}

// Whatever the owner answers, the download's own folder goes, and only a
// file that could not be placed is reported, under its downloaded name.
TEST_F(DownloadSavePanelTest, EveryAnswerRemovesTheDownloadFolder) {
    // A directory with the wanted name makes the third case fail to place its file.
    fs::create_directories(chosen / "taken.txt");
    struct Case {
        const char* what;
        std::optional<fs::path> answer;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"saved", chosen / "saved.txt", {}},
        {"cancelled", std::nullopt, {}},
        {"not placeable", chosen / "taken.txt", {"report.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        auto holder = panel();
        const SavedDownload download = arrive("report.txt", "content");
        holder->present(download, recordFailure());
        ASSERT_TRUE(holder->isOpen());
        EXPECT_EQ(presenter->panels.back()->name, "report.txt");

        presenter->panels.back()->answer(c.answer);
        EXPECT_FALSE(holder->isOpen());
        EXPECT_EQ(failures, c.failures);
        // This holds for the failed case too: the file is not kept for another try, so the report
        // is all the owner gets.
        EXPECT_EQ(downloadFolders(), 0u);
    }
    EXPECT_EQ(DownloadTestFolder::read(chosen / "saved.txt"), "content");
}

// A DownloadSavePanel holds one file at a time. Presenting the second closes the first panel,
// deletes its file and reports it, since it can no longer be saved.
TEST_F(DownloadSavePanelTest, ANewArrivalTakesThePanelAndTheOlderFileIsReported) {
    auto holder = panel();
    const SavedDownload first = arrive("first.txt", "1");
    const SavedDownload second = arrive("second.txt", "2");
    holder->present(first, recordFailure());
    holder->present(second, recordFailure());

    ASSERT_EQ(presenter->panels.size(), 2u);
    EXPECT_TRUE(presenter->panels[0]->closed);
    EXPECT_EQ(presenter->panels[1]->name, "second.txt");
    EXPECT_EQ(failures, std::vector<std::string>{"first.txt"});
    EXPECT_FALSE(fs::exists(first.file().parent_path()));

    // A late answer of the closed panel changes nothing.
    presenter->panels[0]->answer(chosen / "first.txt");
    EXPECT_TRUE(holder->isOpen());
    presenter->panels[1]->answer(chosen / "second.txt");
    // Only the second file is there, so the late answer did not place the first one either.
    EXPECT_EQ(namesIn(chosen), std::vector<std::string>{"second.txt"});
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(downloadFolders(), 0u);
}

TEST_F(DownloadSavePanelTest, EachScreenHasItsOwnPanelAndAGoneScreenTakesItsFileAlong) {
    auto home = panel();
    auto agent = panel();
    const SavedDownload fromHome = arrive("home.txt", "h");
    const SavedDownload fromAgent = arrive("agent.txt", "a");
    home->present(fromHome, recordFailure());
    agent->present(fromAgent, recordFailure());
    // Replacement works within one DownloadSavePanel, not across the presenter they share, so the
    // agent's arrival leaves the home panel open.
    EXPECT_FALSE(presenter->panels[0]->closed);

    // Destroying the holder closes its panel and deletes the file without a report, unlike
    // replacement by a newer arrival.
    agent.reset();
    EXPECT_TRUE(presenter->panels[1]->closed);
    EXPECT_FALSE(fs::exists(fromAgent.file()));
    EXPECT_TRUE(failures.empty());
    // The recorded callback outlives its holder, so calling it now must neither touch the
    // destroyed object nor place a file.
    presenter->panels[1]->answer(chosen / "agent.txt");
    EXPECT_FALSE(fs::exists(chosen / "agent.txt"));

    // A panel that answers while it is being shown.
    presenter->answerAtOnce = chosen / "at once.txt";
    // The home panel still holds home.txt, so this arrival also pushes that file out, which
    // explains the single failure below. The answer comes before present() has the panel, and the
    // holder must still end up closed.
    home->present(arrive("at once.txt", "now"), recordFailure());
    EXPECT_FALSE(home->isOpen());
    EXPECT_EQ(DownloadTestFolder::read(chosen / "at once.txt"), "now");
    EXPECT_EQ(failures, std::vector<std::string>{"home.txt"});
}

}  // namespace
