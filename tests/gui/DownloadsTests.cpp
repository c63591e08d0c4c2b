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
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/session/LiveConfiguration.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/AccessibleControls.h"
#include "tests/app/DownloadTestFolder.h"
#include "tests/app/TestTransport.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr const char* serverHost = "localhost";

std::string pemOf(const TestLeaf& leaf) {
    std::ifstream file(leaf.certificateFile());
    std::stringstream pem;
    pem << file.rdbuf();
    return pem.str();
}

std::size_t filesIn(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) return 0;
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file()) ++count;
    }
    return count;
}

FakeComputer::Options computerOptions(const FakeControlOrigin& control) {
    FakeComputer::Options options;
    options.host = serverHost;
    options.controlOrigin = control.origin();
    return options;
}

// A signed-in owner, a window with an owner web view showing the computer's
// page of links, its downloads wired as the application wires them, and the
// page screen's download part below it.
class DownloadsTest : public testing::Test {
protected:
    void SetUp() override {
        app_ = GtkTestApplication::get();
        ASSERT_TRUE(app_);
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(640, 480);
        app_->add_window(*window_);
        window_->present();

        const auto tokens = computer_.issueTokens();
        ASSERT_TRUE(keyring()->save(StoredAuthorization::make(computer_.origin(), "owner@example.test",
                                                              tokens.deviceID, tokens.accessToken,
                                                              tokens.refreshToken,
                                                              Date{Date::now().secondsSince1970 + 3600})
                                        .encoded()));
        session_ = std::make_shared<LiveOwnerSession>(
            *LiveConfiguration::make(control_.origin()), keyring(), nullptr, transport_,
            [] { return std::optional<std::string>("Test Laptop"); }, &Date::now);
        fs::create_directories(documents_);
    }

    void TearDown() override {
        view_.reset();
        part_.reset();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        if (window_) window_->destroy();
    }

    static std::shared_ptr<KeychainDeviceSecretStore> keyring() {
        return std::make_shared<KeychainDeviceSecretStore>(std::string(KeychainDeviceSecretStore::defaultService),
                                                           std::string(KeychainDeviceSecretStore::defaultAccount),
                                                           std::make_shared<SystemKeychainClient>());
    }

    // Shows the links page; downloads go to `folder` (the private one unless
    // a test blocks it) and the panel answers with `answer`.
    void showLinks(DownloadFolder folder, FileChooserSavePanel::Answerer answer) {
        auto store = WebKitDataStore::ephemeral();
        ExchangeCookie cookie;
        cookie.name = std::string(WebSessionExchange::sessionCookieName);
        cookie.value = computer_.issueWebSession();
        cookie.domain = serverHost;
        cookie.expires = Date{Date::now().secondsSince1970 + 3600};
        std::optional<bool> stored;
        store->addCookie(cookie, [&](bool done) { stored = done; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return stored.has_value(); }));

        auto feedback = PageDownloadFeedback::make(std::make_shared<FileChooserSavePanel>(std::move(answer)),
                                                   DownloadFolder::temporary());
        part_.reset(static_cast<PageDownloadFeedback*>(feedback.noticeBar.release()));

        OwnerWebViewFields fields(HomeDocument::remote(*Url::parse(computer_.url("/pages/links"))),
                                  WebNavigationPolicy(*WebOrigin::parse(computer_.origin()),
                                                      WebOrigin::parse(control_.origin())),
                                  WebSessionOpener(session_));
        fields.websiteDataStore = store;
        fields.onStateChange = [this](HomeLoadState state) { states_.push_back(state); };
        fields.onDownload = [this, forward = feedback.onDownload](DownloadEvent event) {
            events_.push_back(event);
            forward(event);
        };
        OwnerWebViewOptions options;
        options.trustedCertificates = {{serverHost, pemOf(TestCertificates::shared().computer())},
                                       {serverHost, pemOf(TestCertificates::shared().control())}};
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

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::Window> window_;
    FakeControlOrigin control_{serverHost};
    FakeComputer computer_{computerOptions(control_)};
    std::shared_ptr<DeviceHTTPTransport> transport_ =
        testTransport({computer_.resolveEntry(), control_.resolveEntry()});
    std::shared_ptr<LiveOwnerSession> session_;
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
    EXPECT_EQ(filesIn(DownloadFolder::temporary().root()), 0u);
    EXPECT_EQ(filesIn(home() / "Downloads"), 0u);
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
    EXPECT_EQ(filesIn(home() / "Downloads"), 0u);
    EXPECT_EQ(filesIn(DownloadFolder::temporary().root()), 0u);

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
