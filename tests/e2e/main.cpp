// The end-to-end tests, and the program's later starts that some of them
// run as processes of their own: `e2e_tests --second-start REPORT` starts
// the application as a person would, waits for its first screen and writes
// what it showed to REPORT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string_view>

#include <webkit/webkit.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestWorld.h"

namespace {

int secondStart(const char* reportFile) {
    using namespace velmora;
    std::ofstream report(reportFile);
    e2e::RunningProgram program;
    if (!program.launched()) {
        report << "not-launched\n";
        return 1;
    }
    bool welcomeSeen = false;
    const bool shown = MainLoopPump::runUntil(
        [&] {
            welcomeSeen = welcomeSeen || e2e::findShown("velmora-welcome") != nullptr;
            return welcomeSeen || e2e::showsTitle(program.homeView(), "Home");
        },
        e2e::patience);
    report << "welcome-seen " << welcomeSeen << "\n";
    report << "home-shown " << shown << "\n";
    const char* address = shown ? webkit_web_view_get_uri(program.homeView()) : nullptr;
    report << "home " << (address ? address : "") << "\n";
    // What the welcome screen says once nothing of a sign-out is left to do.
    MainLoopPump::runUntil([&] { return !*program.model().isSigningOut(); }, e2e::patience);
    const auto& notice = *program.model().welcomeNotice();
    report << "notice " << (notice ? notice->text() : std::string()) << "\n";
    if (e2e::findShown("velmora-shell") != nullptr) e2e::savePicture(*program.window().get_child(), "second-start");
    report.flush();
    program.quit();
    return 0;
}

// From the shell of a start signed in by its keyring item, signs out as a
// person does and dies the moment the welcome screen shows, as a process
// killed then would: `e2e_tests --sign-out-then-die`.
int signOutThenDie() {
    using namespace velmora;
    e2e::RunningProgram program;
    if (!program.launched() || !program.waitForScreen("velmora-shell")) return 1;
    if (!e2e::click("velmora-tab-settings")) return 1;
    if (!MainLoopPump::runUntil([] { return e2e::click("velmora-sign-out"); }, e2e::patience)) return 1;
    if (!MainLoopPump::runUntil([] { return e2e::click("velmora-sign-out-confirm"); }, e2e::patience)) return 1;
    if (!program.waitForScreen("velmora-welcome")) return 1;
    ::raise(SIGKILL);
    return 1;
}

// Signs the program in and leaves it signed in (the start-up benchmark's
// set-up): `e2e_tests --sign-in`.
int signInOnce() {
    using namespace velmora;
    e2e::RunningProgram program;
    if (!program.launched() || !program.signIn()) return 1;
    program.quit();
    return OwnerKeyring::stored() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--second-start") return secondStart(argv[2]);
    if (argc == 2 && std::string_view(argv[1]) == "--sign-in") return signInOnce();
    if (argc == 2 && std::string_view(argv[1]) == "--sign-out-then-die") return signOutThenDie();
    return velmora::TestWorld::runTests(
        argc, argv, {VELMORA_TEST_WORLD_COMMAND, VELMORA_FAKE_WORLD_COMMAND, VELMORA_FAKE_COMPUTER_PROGRAM});
}
