/*
 * Follows downloads from the choice of a destination to their last event, with real files in a
 * test folder. An accepted download gets a folder of its own under the root and is reported as
 * saving, then as saved or failed. The calls stand for the engine's signals and are matched by
 * download id. Such signals can repeat or follow a refusal, so the tests send extra ones and
 * expect a single closing event.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/webview/core/WebViewDownloads.h"
#include "tests/app/DownloadTestFolder.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

Url url(std::string_view text) { return Url::parse(text).value(); }

constexpr const char* attachment = "https://computer.example:8443/files/report.pdf";

class WebViewDownloadsTest : public testing::Test {
protected:
    WebViewDownloadsTest()
        : policy(WebOrigin::parse("https://computer.example:8443").value(), std::nullopt),
          root(folder / "VelmoraDownloads") {}

    // The policy and the callback are fetched through functions that read the fixture, so the
    // fixture must outlive the downloads object, and a change to offers is seen the next time the
    // callback is asked for.
    WebViewDownloads::View view(const fs::path& downloads) {
        return WebViewDownloads::View{
            [this]() -> const WebNavigationPolicy& { return policy; },
            [this]() -> std::function<void(DownloadEvent)> {
                // An empty function is how a view says that it takes no downloads.
                if (!offers) return {};
                return [this](DownloadEvent event) { events.push_back(std::move(event)); };
            },
            DownloadFolder(downloads),
        };
    }

    // The download folders made so far.
    std::size_t folders() const { return DownloadTestFolder::entries(root); }

    // Has to stay above root, which is a path inside this folder and is initialised from it.
    DownloadTestFolder folder;
    WebNavigationPolicy policy;
    fs::path root;
    bool offers = true;
    std::vector<DownloadEvent> events;
};

TEST_F(WebViewDownloadsTest, SameNamedDownloadsGetFoldersOfTheirOwnAndArriveOnce) {
    WebViewDownloads downloads(view(root));
    const auto first = downloads.decideDestination(1, url(attachment), "report.pdf");
    const auto second = downloads.decideDestination(2, url(attachment), "report.pdf");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->parent_path(), second->parent_path());
    EXPECT_EQ(first->parent_path().parent_path(), root);
    // The separate folders keep equal names apart, so the file keeps its suggested name without a
    // number added.
    EXPECT_EQ(first->filename(), "report.pdf");
    EXPECT_EQ(downloads.inProgress(), 2u);

    DownloadTestFolder::write(*second, "second");
    DownloadTestFolder::write(*first, "first");
    // Finished in reverse order on purpose: the saved events follow the finishes, and the id picks
    // the right file for each.
    downloads.finished(2);
    downloads.finished(1);
    // The engine's finish may come again; the last signals are forgotten.
    downloads.finished(1);
    downloads.forget(1);
    downloads.forget(2);

    EXPECT_EQ(events, (std::vector{DownloadEvent::saving("report.pdf"), DownloadEvent::saving("report.pdf"),
                                   DownloadEvent::saved(SavedDownload(*second)),
                                   DownloadEvent::saved(SavedDownload(*first))}));
    EXPECT_EQ(DownloadTestFolder::read(*first), "first");
    EXPECT_EQ(downloads.inProgress(), 0u);
}

// Every refusal is reported once with the sanitised suggested name, also
// when the engine then reports its own cancellation and finish; nothing is
// left on disk.
TEST_F(WebViewDownloadsTest, RefusedDownloadsAreReportedOnceAndLeaveNothing) {
    struct Case {
        const char* what;
        std::optional<Url> address;
        std::optional<std::string_view> suggested;
        bool folderUnavailable;
        const char* reported;
    };
    // The reported name is the last part of the suggested one, so "../../etc/passwd" becomes
    // "passwd". With no usable suggestion it is "download", even where the address ends in
    // "report.pdf".
    const Case cases[] = {
        {"a foreign address", url("https://elsewhere.example/files/report.pdf"), "report.pdf", false, "report.pdf"},
        {"a plain http address", url("http://computer.example:8443/files/x.txt"), "x.txt", false, "x.txt"},
        {"no address", std::nullopt, "../../etc/passwd", false, "passwd"},
        {"no download folder", url(attachment), std::nullopt, true, "download"},
        {"a name that sanitises to nothing", url("https://elsewhere.example/"), "...", false, "download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        // A relative path cannot serve as the download folder, which makes every destination under
        // it unavailable.
        WebViewDownloads downloads(view(c.folderUnavailable ? fs::path("relative/folder") : root));
        EXPECT_EQ(downloads.decideDestination(7, c.address, c.suggested), std::nullopt);
        // The refusal above was already reported, so neither of these two signals may add an
        // event.
        downloads.failed(7, url(attachment));
        downloads.finished(7);
        EXPECT_EQ(events, std::vector{DownloadEvent::failed(c.reported)});
        EXPECT_EQ(folders(), 0u);
    }
}

TEST_F(WebViewDownloadsTest, AFailureMidwayRemovesThePartialFileAndIsReportedOnce) {
    WebViewDownloads downloads(view(root));
    const auto destination = downloads.decideDestination(3, url(attachment), "big file.zip");
    ASSERT_TRUE(destination);
    DownloadTestFolder::write(*destination, "partial");

    downloads.failed(3, url(attachment));
    downloads.finished(3);  // WebKit finishes every failed download
    downloads.failed(3, url(attachment));

    EXPECT_EQ(events, (std::vector{DownloadEvent::saving("big file.zip"), DownloadEvent::failed("big file.zip")}));
    EXPECT_EQ(folders(), 0u);
    // Only the download's own folder is removed; the root stays for the next one.
    EXPECT_TRUE(fs::exists(root));
}

TEST_F(WebViewDownloadsTest, AFailureBeforeADestinationIsNamedAfterTheRequest) {
    WebViewDownloads downloads(view(root));
    // Here the name comes from the last part of the path, unescaped and without the query:
    // "annual%20report.pdf?x=1" gives "annual report.pdf". An address without such a part, or no
    // address, gives "download".
    downloads.failed(1, url("https://computer.example:8443/files/annual%20report.pdf?x=1"));
    downloads.failed(2, std::nullopt);
    downloads.failed(3, url("https://computer.example:8443/"));
    // Finishing something that never had a destination reports nothing.
    downloads.finished(4);
    EXPECT_EQ(events, (std::vector{DownloadEvent::failed("annual report.pdf"), DownloadEvent::failed("download"),
                                   DownloadEvent::failed("download")}));
}

TEST_F(WebViewDownloadsTest, AViewWithoutACallbackTakesNoDownloadAndSaysNothing) {
    offers = false;
    WebViewDownloads downloads(view(root));
    EXPECT_FALSE(downloads.takesDownloads());
    EXPECT_EQ(downloads.decideDestination(1, url(attachment), "report.pdf"), std::nullopt);
    downloads.failed(1, url(attachment));
    downloads.finished(1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(folders(), 0u);
}

TEST_F(WebViewDownloadsTest, AnAbandonedViewDropsItsPartialFilesAndReportsNothingMore) {
    WebViewDownloads downloads(view(root));
    const auto writing = downloads.decideDestination(1, url(attachment), "a.txt");
    const auto done = downloads.decideDestination(2, url(attachment), "b.txt");
    ASSERT_TRUE(writing && done);
    DownloadTestFolder::write(*done, "done");
    downloads.finished(2);
    // Drops the saving and saved events of the set-up, so the check for no events covers only what
    // follows abandon().
    events.clear();

    // Returns the ids that were still in progress; download 2 had finished and is not among them.
    EXPECT_EQ(downloads.abandon(), std::vector<WebViewDownloads::Id>{1});
    downloads.failed(1, url(attachment));
    downloads.finished(1);
    // The fixture still offers a callback, so it is abandon() that ends the taking of downloads
    // here.
    EXPECT_FALSE(downloads.takesDownloads());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(writing->parent_path()));
    // A file that arrived is the page screen's until it is saved.
    EXPECT_TRUE(fs::exists(*done));
}

}  // namespace
