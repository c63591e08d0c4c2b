// Downloads of an owner web view against real WebKit and the fake owner's
// computer: each arrives in a folder of its own in the private downloads
// folder, the save panel puts it where the owner chose, and a refusal is
// reported once. Nothing ever lands in ~/Downloads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/dialogs/FileChooserSavePanel.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/ui/page/PageDownloadFeedback.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/AccessibleControls.h"
#include "tests/app/DownloadTestFolder.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/SignedInOwner.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WindowTest.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr const char* serverHost = "localhost";

// A signed-in owner, a window with an owner web view showing the computer's
// page of links, its downloads wired as the application wires them, and the
// page screen's download part below it.
class DownloadsTest : public WindowTest {
protected:
    DownloadsTest() : WindowTest(640, 480) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        fs::create_directories(documents_);
    }

    void TearDown() override {
        view_.reset();
        part_.reset();
        WindowTest::TearDown();
    }

    // Shows the links page; downloads go to `folder` (the private one unless
    // a test blocks it) and the panel answers with `answer`.
    void showLinks(DownloadFolder folder, FileChooserSavePanel::Answerer answer) {
        auto store = WebKitDataStore::ephemeral();
        ASSERT_TRUE(owner_.addSessionCookie(store, serverHost));

        auto feedback = PageDownloadFeedback::make(std::make_shared<FileChooserSavePanel>(std::move(answer)),
                                                   DownloadFolder::temporary());
        part_.reset(static_cast<PageDownloadFeedback*>(feedback.noticeBar.release()));

        OwnerWebViewFields fields(HomeDocument::remote(owner_.page("/pages/links")), owner_.policy(), owner_.opener());
        fields.websiteDataStore = store;
        fields.onStateChange = [this](HomeLoadState state) { states_.push_back(state); };
        fields.onDownload = [this, forward = feedback.onDownload](DownloadEvent event) {
            events_.push_back(event);
            forward(event);
        };
        OwnerWebViewOptions options;
        options.trustedCertificates = {{serverHost, TestCertificates::shared().computer().certificatePem()},
                                       {serverHost, TestCertificates::shared().control().certificatePem()}};
        options.agentCheckCAFile = TestCertificates::shared().caFile();
        options.downloads = std::move(folder);
        view_ = std::make_unique<OwnerWebView>(fields, options);

        auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        page->append(*view_);
        page->append(*part_);
        window_->set_child(*page);
        ASSERT_TRUE(MainLoopPump::runUntil([&] {
            return !states_.empty() && states_.back() == HomeLoadState::loaded &&
                   !webkit_web_view_is_loading(view_->webView());
        }));
    }

    // A person's click on the page's attachment link.
    void clickAttachment() {
        webkit_web_view_evaluate_javascript(view_->webView(), "document.getElementById('attachment').click();", -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    static fs::path home() { return g_get_home_dir(); }

    SignedInOwner owner_{SignedInOwner::Through::keyringItem, serverHost};
    fs::path documents_ = home() / "Documents";
    std::unique_ptr<PageDownloadFeedback> part_;
    std::unique_ptr<OwnerWebView> view_;
    std::vector<HomeLoadState> states_;
    std::vector<DownloadEvent> events_;
};

TEST_F(DownloadsTest, AnAttachmentArrivesInAFolderOfItsOwnAndIsSavedWhereTheOwnerChose) {
    DownloadTestFolder memory("/dev/shm");
    ASSERT_FALSE(memory.path().empty());
    // Where each panel in turn is told to save: a free name, the same name
    // again (a replace) and a folder on another file system.
    const std::vector<fs::path> choices = {documents_ / "report.pdf", documents_ / "report.pdf",
                                           memory.path() / "moved.pdf"};
    std::vector<std::string> proposed;
    bool askedToMakeFolders = true;
    std::size_t answered = 0;
    showLinks(DownloadFolder::temporary(), [&](Gtk::FileChooserNative& dialog) -> std::optional<fs::path> {
        proposed.push_back(dialog.get_current_name());
        askedToMakeFolders = askedToMakeFolders && dialog.get_create_folders() &&
                             dialog.get_action() == Gtk::FileChooser::Action::SAVE;
        return choices.at(answered++);
    });

    for (std::size_t i = 0; i < choices.size(); ++i) {
        SCOPED_TRACE(choices[i].string() + " #" + std::to_string(i));
        if (i == 1) DownloadTestFolder::write(choices[i], "an older report");
        events_.clear();
        clickAttachment();
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return answered == i + 1 && !part_->savePanel().isOpen(); }));

        ASSERT_EQ(events_.size(), 2u);
        EXPECT_EQ(events_[0], DownloadEvent::saving("report.pdf"));
        ASSERT_NE(events_[1].file(), nullptr);
        const fs::path arrived = events_[1].file()->file();
        EXPECT_EQ(arrived.filename(), "report.pdf");
        EXPECT_EQ(arrived.parent_path().parent_path(), DownloadFolder::temporary().root());
        EXPECT_EQ(DownloadTestFolder::read(choices[i]), FakeComputer::attachmentBytes());
        // The download's own folder is gone once the file is placed.
        EXPECT_FALSE(fs::exists(arrived.parent_path()));
    }
    EXPECT_EQ(proposed, std::vector<std::string>(3, "report.pdf"));
    EXPECT_TRUE(askedToMakeFolders);
    EXPECT_EQ(part_->feedback().filesArrived(), 3);
    EXPECT_EQ(part_->feedback().filesFailed(), 0);
    EXPECT_FALSE(part_->get_visible() && part_->feedback().downloadNotice()->has_value());
    EXPECT_EQ(DownloadTestFolder::filesIn(DownloadFolder::temporary().root()), 0u);
    EXPECT_EQ(DownloadTestFolder::filesIn(home() / "Downloads"), 0u);
    EXPECT_EQ(view_->downloads().running(), 0u);
}

TEST_F(DownloadsTest, ARefusedDownloadIsReportedOnceAndWritesNothing) {
    // A downloads folder that cannot be made: every destination is refused.
    const fs::path blocked = fs::path(g_get_user_cache_dir()) / "blocked";
    fs::create_directories(blocked.parent_path());
    DownloadTestFolder::write(blocked, "a file where a folder should be");
    bool asked = false;
    showLinks(DownloadFolder(blocked / "VelmoraDownloads"), [&](Gtk::FileChooserNative&) -> std::optional<fs::path> {
        asked = true;
        return std::nullopt;
    });

    clickAttachment();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !events_.empty() && view_->downloads().running() == 0; }));
    // WebKit's own "failed" and "finished" for the cancellation come and go.
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(events_, std::vector{DownloadEvent::failed("report.pdf")});
    EXPECT_FALSE(asked);
    EXPECT_EQ(part_->feedback().filesFailed(), 1);
    EXPECT_EQ(*part_->feedback().downloadNotice(), "report.pdf could not be saved. Try again.");
    EXPECT_EQ(DownloadTestFolder::filesIn(home() / "Downloads"), 0u);
    EXPECT_EQ(DownloadTestFolder::filesIn(DownloadFolder::temporary().root()), 0u);

    // The notice as the owner sees it, then gone after Dismiss.
    auto picture = WidgetSnapshot::take(*part_);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / "download-notice.png"));
    EXPECT_THAT(accessible::unnamedControls(*part_), ::testing::IsEmpty());
    Gtk::Widget* dismiss = nullptr;
    for (Gtk::Widget* found = part_->get_first_child(); found != nullptr && dismiss == nullptr;) {
        // Depth-first search for the button by its name.
        std::vector<Gtk::Widget*> stack{found};
        while (!stack.empty() && dismiss == nullptr) {
            Gtk::Widget* widget = stack.back();
            stack.pop_back();
            if (widget->get_name() == "velmora-download-notice-dismiss") dismiss = widget;
            for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling())
                stack.push_back(child);
        }
        found = found->get_next_sibling();
    }
    ASSERT_NE(dismiss, nullptr);
    g_signal_emit_by_name(dismiss->gobj(), "clicked");
    EXPECT_EQ(*part_->feedback().downloadNotice(), std::nullopt);
    EXPECT_TRUE(MainLoopPump::runUntil([&] {
        for (Gtk::Widget* child = part_->get_first_child(); child; child = child->get_next_sibling())
            if (child->get_visible()) return false;
        return true;
    }));
}

}  // namespace
