/*
 * Builds a complete application model against fake servers and gives shell tests what they need
 * around it. A test signs in first, then builds a shell from the model, the signed-in computer and
 * the parts, and passes a sink that keeps each published menu target. The model, the shell and the
 * test share one defaults file, so a value written by one can be read by the others. Both helper
 * structs hand out callbacks that point back at them, so they must outlive the shell.
 */
#pragma once

// The application model signed in to the fake computer, and the parts that a
// shell in a test gets: the test's certificate trust and its own defaults.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/sheets/SystemReviewBrowser.h"
#include "VelmoraApp/ui/sheets/SystemWebAuthenticator.h"
#include "VelmoraApp/ui/shell/ShellView.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/gui/PageScreenTesting.h"
#include "tests/gui/WebSheetTesting.h"
#include "tests/support/FakeApprovals.h"
#include "tests/support/FakeOwnerServers.h"
#include "tests/support/FormSubmittingAuthenticator.h"
#include "tests/support/GtkTestApplication.h"

namespace velmora::shelltest {

// Stand-ins sign in without a window and record reviews; the desktop's own
// sheets show them instead (a review the owner always confirms).
struct TestAppSheets {
    bool signIn = false;
    bool review = false;
};

// The computer is served as "localhost" so that the shell's web views reach it.
struct TestApp : FakeOwnerServers {
    using Sheets = TestAppSheets;

    FakeApprovals approvals{computer};
    // The process id keeps test programs that run side by side apart. Within one process the name
    // repeats, so the file is removed both before and after use.
    std::filesystem::path defaultsFile = std::filesystem::temp_directory_path() /
                                         ("shell-defaults-" + std::to_string(::getpid()) + ".ini");
    std::unique_ptr<AppModel> model;
    std::vector<Url> openedURLs;

    explicit TestApp(Sheets sheets = {}) : FakeOwnerServers("localhost") {
        // By default sign-in submits the form over the fake transport, without a window. The
        // function captures this object and is handed to the model, which the destructor resets
        // first.
        std::function<std::shared_ptr<WebAuthenticating>()> makeAuthenticator =
            [this]() -> std::shared_ptr<WebAuthenticating> {
            return std::make_shared<FormSubmittingAuthenticator>(transport);
        };
        std::shared_ptr<ReviewBrowsing> reviewBrowser = std::make_shared<velmora::testing::RecordingReviewBrowser>();
        // The two system sheets trust different certificates: sign-in that of the control server,
        // and the review below that of the computer.
        if (sheets.signIn) {
            makeAuthenticator = []() -> std::shared_ptr<WebAuthenticating> {
                return std::make_shared<SystemWebAuthenticator>(
                    sheettest::trusting(TestCertificates::shared().control()));
            };
        }
        if (sheets.review) {
            reviewBrowser = std::make_shared<SystemReviewBrowser>(
                [](auto reply) { reply(OwnerConfirmation::confirmed); },
                sheettest::trusting(TestCertificates::shared().computer()));
        }
        // Must come before the model is built, or it would start from values left by an earlier
        // run.
        std::filesystem::remove(defaultsFile);
        AppConfiguration configuration;
        configuration.runtimeMode = RuntimeMode::live(FakeOwnerServers::configuration());
        configuration.appVersion = "3.0 (1)";
        configuration.appGroup = "group.shell";
        // Clearing web data only posts its completion, so the model gets it from the main loop and
        // not within its own call.
        model = std::make_unique<AppModel>(AppEnvironment::compose(
            configuration,
            AppEnvironment::Platform{
                .transport = transport,
                .keychain = std::make_shared<SystemKeychainClient>(),
                .makeAuthenticator = std::move(makeAuthenticator),
                .reviewBrowser = std::move(reviewBrowser),
                .clearWebData = [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); },
                .deviceName = [] { return std::optional<std::string>("Test Laptop"); },
                .now = Date::now,
                .pause = ComputerSender::sleepingPause(),
                .defaults = defaults(),
            }));
    }

    ~TestApp() {
        // The model goes first so that it starts nothing new. Then the workers run out, the
        // results they posted are delivered, and the file is removed last, when none of them can
        // write it again.
        model.reset();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        std::filesystem::remove(defaultsFile);
    }

    // Each call opens the same file, so a test can set a value before the shell is built and read
    // what the shell stored later.
    UserDefaults defaults() const { return UserDefaults(defaultsFile); }

    // Launched (to the welcome screen) and signed in.
    void signIn() {
        // Starting has to complete before signing in, so the flag is reset between the two. A
        // failed assertion leaves only this method; callers have to check for it themselves.
        bool done = false;
        model->start([&] { done = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
        done = false;
        model->signIn([&] { done = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
        ASSERT_TRUE(model->phase()->isShell());
    }

    // Reads the phase without a check, so call it only after signIn() has succeeded.
    const Computer& signedInComputer() const { return *model->phase()->computer(); }

    ShellView::Parts parts() {
        ShellView::Parts made;
        made.pages.webViewOptions = SignedInOwner::webViewOptions();
        made.pages.webViewOptions.agentCheckCAFile = TestCertificates::shared().caFile();
        made.defaults = defaults();
        // Addresses meant for outside the shell are noted down here and not opened.
        made.openURL = [this](const Url& address) { openedURLs.push_back(address); };
        return made;
    }
};

// What the shell published last to the menu commands.
struct PublishedTargets {
    // An empty entry records that the shell withdrew its target.
    std::vector<std::optional<ShellCommandTarget>> all;

    std::function<void(std::optional<ShellCommandTarget>)> sink() {
        return [this](std::optional<ShellCommandTarget> target) { all.push_back(std::move(target)); };
    }
    // The reference points into the vector and may dangle after the next publication. Copy the
    // target to keep it across a selection.
    ShellCommandTarget& last() {
        EXPECT_FALSE(all.empty());
        EXPECT_TRUE(all.back().has_value());
        return *all.back();
    }
};

// The widgets of the tab bar that a person sees, in their order.
inline std::vector<std::string> shownTabs(Gtk::Widget& shell) {
    std::vector<std::string> names;
    auto* bar = findNamed(shell, "velmora-tab-bar");
    if (bar == nullptr) return names;
    // Names come out in the order of this list. A tab that is missing or hidden is left out, and a
    // missing bar gives an empty result.
    for (const char* name : {"velmora-tab-home", "velmora-tab-agent", "velmora-tab-settings"}) {
        auto* button = findNamed(*bar, name);
        if (button != nullptr && pagetest::showing(button)) names.emplace_back(name);
    }
    return names;
}

}  // namespace velmora::shelltest
