// A person's click on an outside link in a page of the computer, under a
// session umask of 022, with real WebKit and the desktop's own launcher: the
// browser that opens it runs with the person's umask, while WebKit's own
// processes, started by the program, keep its private one.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/webview/webkit/WebKitDataStore.h"
#include "VelmoraDomain/base/NewFileMode.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/SignedInOwner.h"
#include "tests/support/StandInProgram.h"
#include "tests/support/WindowTest.h"

using namespace velmora;

namespace {

struct ChildProcess {
    std::string name;
    std::string umask;
};

// The processes under `parent`, however deep, with their umasks.
void childProcesses(pid_t parent, std::vector<ChildProcess>& found) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::ifstream status("/proc/" + std::to_string(child) + "/status");
            ChildProcess process;
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("Name:")) process.name = line.substr(line.find_first_not_of(" \t", 5));
                if (line.starts_with("Umask:")) process.umask = line.substr(line.find_first_not_of(" \t", 6));
            }
            found.push_back(process);
            childProcesses(child, found);
        }
    }
}

class OutsideLinkLaunchTest : public WindowTest {
protected:
    void TearDown() override {
        view_.reset();
        WindowTest::TearDown();
    }

    SignedInOwner owner_{SignedInOwner::Through::keyringItem};
    std::unique_ptr<OwnerWebView> view_;
};

TEST_F(OutsideLinkLaunchTest, TheBrowserGetsThePersonsUmaskAndWebKitsProcessesKeepOurs) {
    // As main starts: the session's umask is the person's, ours is private.
    ::umask(022);
    NewFileMode::restrict();
    StandInProgram browser("org.velmora.StandInBrowser.desktop", {"x-scheme-handler/https"});

    auto store = WebKitDataStore::ephemeral();
    ASSERT_TRUE(owner_.addSessionCookie(store));
    OwnerWebViewFields fields(HomeDocument::remote(owner_.page("/pages/links")), owner_.policy(), owner_.opener());
    fields.websiteDataStore = store;
    std::vector<HomeLoadState> states;
    fields.onStateChange = [&](HomeLoadState state) { states.push_back(state); };
    // No browser of the test's own: the desktop's default opens outside links.
    view_ = std::make_unique<OwnerWebView>(fields, SignedInOwner::webViewOptions());
    window_->set_child(*view_);
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        return !states.empty() && states.back() == HomeLoadState::loaded && !webkit_web_view_is_loading(view_->webView());
    }));

    webkit_web_view_evaluate_javascript(view_->webView(), "document.getElementById('foreign').click();", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    const auto run = browser.nextRun();
    ASSERT_TRUE(run) << "the outside link never reached the browser";
    EXPECT_EQ(run->address, owner_.computer.foreignSite().url("/page"));
    EXPECT_EQ(run->umask, "0022");

    std::vector<ChildProcess> processes;
    childProcesses(::getpid(), processes);
    std::size_t webKitProcesses = 0;
    for (const auto& process : processes) {
        if (!process.name.starts_with("WebKit")) continue;
        SCOPED_TRACE(process.name);
        ++webKitProcesses;
        EXPECT_EQ(process.umask, "0077");
    }
    EXPECT_GE(webKitProcesses, 2u) << "a web process and a network process";
}

}  // namespace
