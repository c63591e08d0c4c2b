// The whole program in the fake world: sign-in through the control origin's
// form, the shell on the computer's Home page, a second start, settings and
// the two ways of signing out. Acts only through widget names, the pages'
// own elements and the window's focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <webkit/webkit.h>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "tests/e2e/EndToEnd.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestKeyring.h"
#include "tests/support/WidgetSnapshot.h"

extern char** environ;

namespace velmora::e2e {
namespace {

using ::testing::HasSubstr;

// Runs this test program's second start (see main.cpp) and returns its report.
std::string startAgainInANewProcess() {
    const auto report = std::filesystem::temp_directory_path() / "second-start.txt";
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string flag = "--second-start";
    std::string reportPath = report;
    char* argv[] = {self.data(), flag.data(), reportPath.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return "spawn failed";
    int status = 0;
    // The child has a loop of its own; this one only waits.
    MainLoopPump::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, patience);
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs this test program with one flag (see main.cpp); how it ended.
int runInANewProcess(const char* flagText) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string flag = flagText;
    char* argv[] = {self.data(), flag.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    MainLoopPump::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, patience);
    return status;
}

TEST(ProgramEndToEnd, SignsInThroughTheSheetWithoutBlockingAndASecondStartGoesStraightToTheShell) {
    {
        RunningProgram program;
        ASSERT_TRUE(program.launched());
        ASSERT_TRUE(program.waitForScreen("velmora-welcome"));
        savePicture(program.window(), "welcome");
        EXPECT_FALSE(OwnerKeyring::stored());

        // Every answer of the fake takes two seconds: the window keeps drawing
        // all through the sign-in and the Home page's exchange.
        {
            LoopWatch watch(program.window());
            ASSERT_TRUE(program.signIn());
            EXPECT_LT(watch.longestGap(), std::chrono::milliseconds(1500)) << "the main loop stalled";
            EXPECT_GT(watch.framesPainted(), 20);
        }

        EXPECT_EQ(program.window().get_title(), "Velmora");
        const char* address = webkit_web_view_get_uri(program.homeView());
        EXPECT_EQ(std::string(address ? address : ""), std::string("https://") + computerHost + ":8444/");
        const auto stored = OwnerKeyring::stored();
        ASSERT_TRUE(stored) << "the keyring holds no authorization";

        // The fake has a client waiting: Home shows the notice above the page.
        ASSERT_TRUE(MainLoopPump::runUntil([] { return findShown("velmora-waiting-notice") != nullptr; }, patience));
        savePicture(*findShown("velmora-waiting-notice"), "waiting-clients-notice");
        savePicture(program.window(), "shell-home");
        program.quit();
    }

    const std::string report = startAgainInANewProcess();
    EXPECT_THAT(report, HasSubstr("welcome-seen 0\n"));
    EXPECT_THAT(report, HasSubstr("home-shown 1\n"));
    EXPECT_THAT(report, HasSubstr(std::string("home https://") + computerHost + ":8444/\n"));
}

TEST(ProgramEndToEnd, SettingsShowTheComputerItsWaitingClientsAndTheOutboxAndSignOutAfterConfirming) {
    RunningProgram program;
    ASSERT_TRUE(program.launched());
    ASSERT_TRUE(program.signIn());

    ASSERT_TRUE(click("velmora-tab-settings"));
    ASSERT_TRUE(MainLoopPump::runUntil([] { return findShown("velmora-settings") != nullptr; }, patience));
    EXPECT_EQ(shownText("velmora-settings-computer-host"), computerHost);
    EXPECT_TRUE(findShown("velmora-send-open"));
    ASSERT_TRUE(MainLoopPump::runUntil(
        [] {
            auto* section = findShown("velmora-waiting-section");
            if (section == nullptr) return false;
            // The rows are named by the clients' identifiers; find the label by its text.
            for (auto* window : Gtk::Window::list_toplevels()) {
                std::vector<Gtk::Widget*> stack{window};
                while (!stack.empty()) {
                    auto* widget = stack.back();
                    stack.pop_back();
                    auto* label = dynamic_cast<Gtk::Label*>(widget);
                    if (label && label->get_mapped() && std::string(label->get_name()).starts_with("velmora-waiting-label-") &&
                        label->get_text() == waitingLabel)
                        return true;
                    for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling())
                        stack.push_back(child);
                }
            }
            return false;
        },
        patience))
        << "the waiting client never showed in settings";
    savePicture(program.window(), "settings");

    ASSERT_TRUE(click("velmora-sign-out"));
    ASSERT_TRUE(MainLoopPump::runUntil([] { return findShown("velmora-sign-out-confirm") != nullptr; }, patience));
    EXPECT_TRUE(OwnerKeyring::stored()) << "nothing ends before the confirmation";
    ASSERT_TRUE(click("velmora-sign-out-confirm"));
    ASSERT_TRUE(program.waitForScreen("velmora-welcome"));
    EXPECT_FALSE(findShown("velmora-shell"));
    EXPECT_TRUE(MainLoopPump::runUntil([] { return !OwnerKeyring::stored(); }, patience))
        << "the keyring still holds the authorization";
}

TEST(ProgramEndToEnd, APageLeadingToTheControlOriginsLogoutSignsOut) {
    RunningProgram program;
    ASSERT_TRUE(program.launched());
    ASSERT_TRUE(program.signIn());
    ASSERT_TRUE(OwnerKeyring::stored());

    runScript(program.homeView(), "document.getElementById('links').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return showsTitle(program.homeView(), "links"); }, patience));
    runScript(program.homeView(), "document.getElementById('logout').click();");

    ASSERT_TRUE(program.waitForScreen("velmora-welcome"));
    EXPECT_TRUE(MainLoopPump::runUntil([] { return !OwnerKeyring::stored(); }, patience))
        << "the keyring still holds the authorization";
}

// The program dies (kill -9) as soon as the welcome screen has replaced the
// shell, before its sign-out has told the computer or deleted the keyring
// item. The next start is signed out, says nothing of a refusal, and
// finishes the sign-out.
TEST(ProgramEndToEnd, ASignOutCutShortByTheProcessDyingIsFinishedByTheNextStart) {
    {
        RunningProgram program;
        ASSERT_TRUE(program.launched());
        ASSERT_TRUE(program.signIn());
        program.quit();
    }
    const int ended = runInANewProcess("--sign-out-then-die");
    ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL) << "the signing-out start did not die as planned";
    ASSERT_TRUE(OwnerKeyring::stored()) << "the sign-out finished before the process died";

    const std::string report = startAgainInANewProcess();
    EXPECT_THAT(report, HasSubstr("welcome-seen 1\n"));
    EXPECT_THAT(report, HasSubstr("home \n")) << "signed in again";
    EXPECT_THAT(report, HasSubstr("notice \n")) << "no refusal follows the owner's own sign-out";
    EXPECT_FALSE(OwnerKeyring::stored());
}

// The same death, then a start with the keyring locked, which says why the
// sign-out could not finish; once the keyring is unlocked the person signs
// in. That sign-in finishes the sign-out first: the computer no longer takes
// the grant signed out, and the new one is kept.
TEST(ProgramEndToEnd, ASignInAfterASignOutCutShortLeavesNoLiveGrantBehind) {
    {
        RunningProgram program;
        ASSERT_TRUE(program.launched());
        ASSERT_TRUE(program.signIn());
        program.quit();
    }
    const auto signedOut = OwnerKeyring::stored();
    ASSERT_TRUE(signedOut.has_value());
    const int ended = runInANewProcess("--sign-out-then-die");
    ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL) << "the signing-out start did not die as planned";

    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    RunningProgram program;
    ASSERT_TRUE(program.launched());
    ASSERT_TRUE(program.waitForScreen("velmora-welcome"));
    EXPECT_TRUE(MainLoopPump::runUntil(
        [&] {
            const auto& notice = *program.model().welcomeNotice();
            return notice && notice->text() == "Sign-out did not finish because your keyring is locked.";
        },
        patience));
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    ASSERT_TRUE(program.signIn());
    const auto signedIn = OwnerKeyring::stored();
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_NE(signedIn->refreshToken, signedOut->refreshToken);
    program.quit();

    const OwnerDeviceClient computer(signedOut->computerOrigin(), *WebOrigin::parse(controlOrigin),
                                     std::make_shared<DeviceHTTPTransport>());
    const auto refreshed = computer.refresh(signedOut->refreshToken);
    ASSERT_FALSE(refreshed.has_value()) << "the grant signed out is still live at the computer";
    EXPECT_EQ(refreshed.error(), OwnerDeviceFailure::rejected);
}

}  // namespace
}  // namespace velmora::e2e
