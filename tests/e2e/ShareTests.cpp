// Sharing end to end: the real velmora-share program, run in the same world
// and the same XDG folders as the program, driven through its widget names
// by the probe preloaded into it (WidgetProbe.cpp); the program sends what
// it saved when its window next gains the focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "VelmoraDomain/base/ByteCountText.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "tests/e2e/EndToEnd.h"
#include "tests/support/MainLoopPump.h"

// POSIX leaves this declaration to the program; the share tool's environment is built from it.
extern char** environ;

namespace velmora::e2e {
namespace {

using ::testing::HasSubstr;

// A file that does not exist reads as empty, which lets the waits below poll files that the probe
// or the fake computer has yet to write.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces earlier content, and the stream closes on return, so the bytes can be read by another
// process afterwards.
void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// One run of velmora-share with the probe in it.
class ShareTool {
public:
    // The tag names the probe's folder. Each run here has a tag of its own, so it does not read
    // the labels or events of another.
    explicit ShareTool(const std::filesystem::path& file, const std::string& tag)
        : probe_(std::filesystem::temp_directory_path() / ("share-probe-" + tag)) {
        std::filesystem::create_directories(probe_);
        std::string program = (programFolder() / "velmora-share").string();
        std::string argument = file.string();
        char* argv[] = {program.data(), argument.data(), nullptr};
        // These come before the inherited entries, so a lookup from the front finds them first
        // even if the test's own environment has the same names.
        std::vector<std::string> variables{"LD_PRELOAD=" + std::string(VELMORA_WIDGET_PROBE),
                                           "VELMORA_PROBE_DIR=" + probe_.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
        std::vector<char*> envp;
        // Pointers are taken only once the vector is complete, since growing it could move the
        // strings they point into.
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string errors = (probe_ / "stderr").string();
        // The child's standard error goes to a file in the probe's folder, so failure messages can
        // quote it.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The pid is not to be relied on after a failed spawn, so -1 marks a tool that never
        // started.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ShareTool() {
        // Once the child has been reaped its pid may belong to another process, so only an
        // unreaped child is killed. The wait that follows leaves no zombie.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    // "name\ttext" lines of the labels its windows show now.
    std::string labels() const { return readAll(probe_ / "labels"); }
    std::string errors() const { return readAll(probe_ / "stderr"); }
    // The tab and the newline bound the text, so "notes.pdf" does not match a label reading
    // "notes.pdf.txt".
    bool shows(const std::string& name, const std::string& text) const {
        return labels().find(name + "\t" + text + "\n") != std::string::npos;
    }
    // Presses the shown button of that name as soon as it can be pressed.
    bool press(const std::string& name) {
        // The request goes out through one file and the answer comes back through another,
        // "events". An old event of the same name would count at once, so a name can be pressed
        // only once per run.
        writeAll(probe_ / "press", name + "\n");
        // Also stops waiting when the tool exits, then reads the events again: pressing "Done"
        // ends the tool, so an exit alone tells neither success nor failure.
        return MainLoopPump::runUntil(
            [&] { return readAll(probe_ / "events").find("pressed " + name) != std::string::npos || !running(); },
            patience) &&
               readAll(probe_ / "events").find("pressed " + name) != std::string::npos;
    }
    void terminate() const { ::kill(pid_, SIGTERM); }
    // Also reaps the child. The wait status can be collected only once, so it is stored, and later
    // calls answer from it.
    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return !status_;
    }
    // Empty when the tool did not end in time or was killed by a signal; only a normal exit has a
    // code.
    std::optional<int> exitCode() {
        MainLoopPump::runUntil([&] { return !running(); }, patience);
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

private:
    std::filesystem::path probe_;
    pid_t pid_ = -1;
    // The raw wait status, empty until the child has been reaped.
    std::optional<int> status_;
};

std::string pdfBytes(char fill, std::size_t size) {
    std::string bytes = "%PDF-1.4\n";
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once. Such bytes show whether a transfer keeps binary content.
    bytes += std::string("\0\x01\xff", 3);
    // The size covers the 12 bytes already there: 4096 gives 12 plus 4084 fill bytes, and a size
    // below 12 would cut them.
    bytes.resize(size, fill);
    return bytes;
}

// Stages `file` with the share tool: it shows the name, size and computer,
// "Send" saves it, "Done" ends the tool with 0.
::testing::AssertionResult share(const std::filesystem::path& file, const std::string& tag) {
    // Every early return below destroys the tool, which kills a child that is still running.
    ShareTool tool(file, tag);
    if (!tool.started()) return ::testing::AssertionFailure() << "velmora-share did not start";
    const std::string size = byteCountText(static_cast<std::int64_t>(std::filesystem::file_size(file)));
    if (!MainLoopPump::runUntil(
            [&] {
                // Each check reads the labels file anew, so all three have to hold within one turn
                // of the wait.
                return tool.shows("velmora-share-filename", file.filename().string()) &&
                       tool.shows("velmora-share-size", size) &&
                       tool.shows("velmora-share-destination", computerHost);
            },
            patience))
        return ::testing::AssertionFailure() << "the share tool showed:\n" << tool.labels() << tool.errors();
    if (!tool.press("velmora-share-send")) return ::testing::AssertionFailure() << "Send could not be pressed";
    if (!tool.press("velmora-share-done"))
        return ::testing::AssertionFailure() << "Done never showed:\n" << tool.labels() << tool.errors();
    const auto code = tool.exitCode();
    // An empty code also differs from 0, so a tool that crashed or hung fails here and is reported
    // as -1.
    if (code != 0) return ::testing::AssertionFailure() << "the share tool ended with " << code.value_or(-1);
    return ::testing::AssertionSuccess();
}

// The window loses the focus to the share tool and gains it back when
// presented again: a real focus change on the display.
void bringToFront(Gtk::Window& window) { window.present(); }

TEST(ShareEndToEnd, ASavedShareIsSentWhenTheProgramNextBecomesActiveAndTheComputerHoldsTheExactBytes) {
    RunningProgram program;
    ASSERT_TRUE(program.launched());
    ASSERT_TRUE(program.signIn());
    // Opens the outbox of the app group named in the launch information, so the test can look at
    // what the share tool saved.
    auto store = SendOutboxStore::forAppGroup(launchInfo().value("VelmoraAppGroup", std::string()));
    ASSERT_TRUE(store);
    // The destination the share tool shows is the one the program published.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return store->destination().has_value(); }, patience));

    const auto first = std::filesystem::temp_directory_path() / "some-file.pdf";
    // 204807 bytes, deliberately no multiple of 1024, so a lost or padded last block would show in
    // the comparison.
    const std::string bytes = pdfBytes('a', 200 * 1024 + 7);
    writeAll(first, bytes);
    ASSERT_TRUE(share(first, "first"));
    ASSERT_EQ(store->items().size(), 1u) << "Send saved it into the outbox";
    // Must come before the window is presented, since gaining the focus is what starts the
    // sending.
    EXPECT_FALSE(std::filesystem::exists(fakeUploadsFolder() / "some-file.pdf")) << "nothing is sent before";

    bringToFront(program.window());
    // Compares the content rather than checking that the file exists, because a copy may be seen
    // half written.
    ASSERT_TRUE(MainLoopPump::runUntil(
        [&] { return readAll(fakeUploadsFolder() / "some-file.pdf") == bytes; }, patience))
        << "the computer never received the file's exact bytes";

    // A second share waits in the outbox while the first shows as received.
    const auto second = std::filesystem::temp_directory_path() / "notes.pdf";
    writeAll(second, pdfBytes('b', 4096));
    ASSERT_TRUE(share(second, "second"));

    ASSERT_TRUE(click("velmora-tab-settings"));
    // The button appears only after the tab has changed, so the click itself is polled; the wait
    // ends with the first one that succeeds.
    ASSERT_TRUE(MainLoopPump::runUntil([] { return click("velmora-send-open"); }, patience));
    ASSERT_TRUE(MainLoopPump::runUntil([] { return findShown("velmora-send-outbox") != nullptr; }, patience));
    // The statuses of the outbox's rows, as shown.
    const auto statuses = [] {
        std::vector<std::string> texts;
        auto* sheet = findShown("velmora-send-outbox");
        if (sheet == nullptr) return texts;
        std::vector<Gtk::Widget*> stack{sheet};
        // The stack takes the last child first, so the texts are not in display order. The checks
        // below therefore ask about any or all of them, not about a position.
        while (!stack.empty()) {
            auto* widget = stack.back();
            stack.pop_back();
            if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_name() == "velmora-send-status")
                texts.emplace_back(label->get_text());
            for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling())
                stack.push_back(child);
        }
        return texts;
    };
    const std::string received = std::string("Received by ") + computerHost;
    ASSERT_TRUE(MainLoopPump::runUntil(
        [&] {
            const auto texts = statuses();
            // Two items are required, and one received is enough at this point, as the second may
            // still be waiting or on its way.
            return texts.size() == 2 && std::ranges::any_of(texts, [&](const std::string& text) {
                       return text.starts_with(received);
                   });
        },
        patience))
        << "the outbox never showed both items, the first received: " << ::testing::PrintToString(statuses());
    // Presenting the outbox made the program active again: the second goes too.
    auto* sheet = findShown("velmora-send-outbox");
    ASSERT_TRUE(sheet);
    savePicture(*sheet, "outbox-while-sending");
    EXPECT_TRUE(MainLoopPump::runUntil(
        [&] {
            const auto texts = statuses();
            // The count matters here too: all_of is true for an empty list, so a closed sheet
            // would otherwise pass.
            return texts.size() == 2 && std::ranges::all_of(texts, [&](const std::string& text) {
                       return text.starts_with(received);
                   });
        },
        patience))
        << ::testing::PrintToString(statuses());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both binary contents.
    EXPECT_TRUE(readAll(fakeUploadsFolder() / "notes.pdf") == pdfBytes('b', 4096));
    savePicture(*sheet, "outbox");
}

TEST(ShareEndToEnd, WithNobodySignedInTheShareToolTurnsTheShareAway) {
    const auto file = std::filesystem::temp_directory_path() / "some-file.pdf";
    writeAll(file, pdfBytes('c', 1000));
    ShareTool tool(file, "signed-out");
    ASSERT_TRUE(tool.started());
    // An early exit ends the wait as well, so a crash is noticed at once; the next check tells it
    // from the expected message.
    ASSERT_TRUE(MainLoopPump::runUntil(
        [&] {
            return tool.shows("velmora-share-status",
                              "Sign in first. Open Velmora, sign in to your computer, then share this again.") ||
                   !tool.running();
        },
        patience))
        << tool.labels() << tool.errors();
    EXPECT_TRUE(tool.running()) << tool.errors();
    // Looks for the name alone, so a Send label fails the test whatever its text.
    EXPECT_EQ(tool.labels().find("velmora-share-send"), std::string::npos);
    tool.terminate();
    // A tool killed by SIGTERM would have no exit code, so 3 shows that it handled the signal and
    // exited by itself.
    EXPECT_EQ(tool.exitCode(), 3);
}

}  // namespace
}  // namespace velmora::e2e
