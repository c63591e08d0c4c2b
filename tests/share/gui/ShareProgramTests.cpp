/*
 * Runs the built velmora-share program as a separate process and checks what shows from outside:
 * exit codes, messages, and the content and modes of the outbox folder. The fixture points
 * XDG_DATA_HOME at a test folder, so a SendOutboxStore opened by a test and the spawned program
 * use the same outbox. A test that needs a destination saves it first, starts a ShareProcess
 * through run(), and pumps the main loop until the folder shows the wanted state or the process
 * has ended. Tests stop a waiting program with SIGTERM and read the result with exitCode(). The
 * last test starts no share and reads the binary's library list instead.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraShareExtension/ui/SendViewController.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/MainLoopPump.h"

extern char** environ;

namespace velmora {
namespace {

// Set at build time through the VELMORA_SHARE_PROGRAM macro; SetUp also needs an Info.json in the
// same folder.
const std::filesystem::path program = VELMORA_SHARE_PROGRAM;

// One run of velmora-share with its own data folder; its output goes to files.
class ShareProcess {
public:
    // Spawns at once. The tag names the two output files, so runs that share an outputs folder
    // need different tags or the later one truncates the earlier one's files.
    ShareProcess(const std::vector<std::string>& arguments, const std::filesystem::path& dataHome,
                 const std::filesystem::path& outputs, const std::string& tag)
        : stdout_(outputs / (tag + ".out")), stderr_(outputs / (tag + ".err")) {
        std::vector<std::string> words{program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `words`, which therefore must not grow or change
        // before posix_spawn. The final null ends the list.
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        std::vector<std::string> variables{"XDG_DATA_HOME=" + dataHome.string()};
        // An inherited XDG_DATA_HOME is left out. Otherwise the child would get two entries of
        // that name, and which one counts would be up to its lookup.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("XDG_DATA_HOME=")) variables.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Files rather than pipes: the child can't block on a full pipe while the test waits for
        // something else, and its output can still be read after it has exited.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn returns an error number and may leave the pid unspecified, so a failure is
        // stored as -1, the value the other methods take as "no process".
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(pid_, 0) << "could not start " << program;
    }
    // Ends a child that a failed assertion left running and reaps it, so no zombie remains. Once
    // status_ is set the pid has been reaped and may belong to another process, so it is not
    // signalled.
    ~ShareProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // One object owns the pid; a copy would kill and wait for the same child a second time.
    ShareProcess(const ShareProcess&) = delete;
    ShareProcess& operator=(const ShareProcess&) = delete;

    bool running() {
        poll();
        return pid_ > 0 && !status_;
    }
    void terminate() const {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    // The exit code; none when it did not exit by itself in time.
    std::optional<int> exitCode() {
        // The result of the wait is not needed: after a timeout status_ is still empty, and the
        // next line turns that into none. A child ended by a signal it did not handle gives none
        // as well.
        MainLoopPump::runUntil([&] { return !running(); });
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    std::string output() const { return readFile(stdout_).value_or(""); }
    std::string errors() const { return readFile(stderr_).value_or(""); }

private:
    // Collects the exit status without blocking. A child can be waited for only once, so the
    // status is kept and later calls return early.
    void poll() {
        if (pid_ <= 0 || status_) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path stdout_;
    std::filesystem::path stderr_;
};

class ShareProgramTest : public ::testing::Test {
protected:
    // Sets the variable in the test's own process too, because the tests open SendOutboxStore here
    // as well as in the child. Both then resolve to data/data/<group>.
    void SetUp() override {
        // The group the program reads from the Info.json beside it.
        const auto found = SendViewController::appGroup(BundleInfo::load(program.parent_path() / "Info.json"));
        ASSERT_TRUE(found && !found->empty()) << "no VelmoraAppGroup beside " << program;
        group = *found;
        ::setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
    }

    std::filesystem::path outbox() const { return data / "data" / group / "SendOutbox"; }

    // Names in the outbox that belong to a copy in progress; destination.json and other entries
    // are left out, so an empty result doesn't mean an empty folder.
    std::vector<std::string> scratchEntries() const {
        std::vector<std::string> scratch;
        for (const auto& name : entryNames(outbox())) {
            if (name.starts_with("incoming-") || name.starts_with("staging-")) scratch.push_back(name);
        }
        return scratch;
    }

    // Returns the object without copying or moving it, which works although ShareProcess forbids
    // copies, because the returned temporary is built directly in the caller's variable.
    ShareProcess run(const std::vector<std::string>& arguments, const std::string& tag) {
        return ShareProcess(arguments, data / "data", data.path(), tag);
    }

    SendTestFolder data;
    std::string group;
};

TEST_F(ShareProgramTest, HelpAndUsageErrorsEndBeforeAnyWindowOrFolder) {
    {
        auto help = run({"--help"}, "help");
        EXPECT_EQ(help.exitCode(), 0);
        EXPECT_THAT(help.output(), ::testing::HasSubstr("velmora-share [OPTION…] [FILE-OR-ADDRESS…]"));
        EXPECT_THAT(help.output(), ::testing::HasSubstr("3  the share was cancelled"));
    }
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--text"}, "--text needs a value"},
        {{"mailto:owner@example.com"}, "only files and http or https addresses"},
    };
    // Gives each refused run its own output files: usage-0, usage-1 and usage-2.
    int run_ = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto refused = run(c.arguments, "usage-" + std::to_string(run_++));
        EXPECT_EQ(refused.exitCode(), 2);
        EXPECT_THAT(refused.errors(), ::testing::HasSubstr(c.message));
        EXPECT_THAT(refused.errors(), ::testing::HasSubstr("--help"));
    }
    // run() names this folder as the data home but doesn't create it, so its absence shows that
    // none of the four runs got as far as the outbox.
    EXPECT_FALSE(std::filesystem::exists(data / "data"));
}

TEST_F(ShareProgramTest, WithoutInputOrSignInItWaitsInItsWindowAndStoppingIsACancel) {
    auto share = run({}, "empty");
    // Looking for the destination prepares the outbox folder.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return std::filesystem::exists(outbox()) || !share.running(); }))
        << share.errors();
    // The wait above also ends when the process exits, so this line tells the two outcomes apart.
    EXPECT_TRUE(share.running()) << "it shows why nothing can be sent until the user closes it: "
                                 << share.errors();
    share.terminate();
    // SIGTERM ends in the same exit code that the help text gives for a cancelled share, not in
    // death by signal, for which exitCode() would return none.
    EXPECT_EQ(share.exitCode(), 3) << share.errors();
    EXPECT_THAT(entryNames(outbox()), ::testing::IsEmpty());
}

TEST_F(ShareProgramTest, SharesRunSideBySideAndStoppingOneMidCopyLeavesNoScratchFile) {
    auto store = SendOutboxStore::forAppGroup(group);
    ASSERT_TRUE(store);
    store->setDestination(SendDestination::make(*WebOrigin::parse("https://computer.example"), true,
                                                SendDestination::standardMaxBytes));
    std::vector<std::string> files;
    for (const char* name : {"first.bin", "second.bin"}) {
        files.push_back((data / name).string());
        // 48 MiB (48 × 1,048,576 = 50,331,648 bytes), so that the copy takes long enough to be
        // caught and stopped part way.
        writeFile(files.back(), std::string(48u << 20, 'x'));
    }

    auto first = run({files[0]}, "first");
    // One file is given as a path and the other as a file address, so both forms are covered.
    auto second = run({"file://" + files[1]}, "second");
    // Each has begun its own copy: neither handed its share to the other.
    ASSERT_TRUE(MainLoopPump::runUntil(
        [&] { return scratchEntries().size() == 2 || !first.running() || !second.running(); }))
        << first.errors() << second.errors();
    ASSERT_TRUE(first.running() && second.running()) << first.errors() << second.errors();

    first.terminate();
    second.terminate();
    EXPECT_EQ(first.exitCode(), 3) << first.errors();
    EXPECT_EQ(second.exitCode(), 3) << second.errors();
    // Checked only after both exit codes are in, when neither process can still be cleaning up.
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    EXPECT_THAT(store->items(), ::testing::IsEmpty());
    EXPECT_EQ(std::filesystem::file_size(files[0]), 48u << 20) << "the original is left alone";
}

// Started with umask 022 over a shared container an earlier run left open,
// it closes the container and what it stages stays private too.
TEST_F(ShareProgramTest, WhatItStagesIsPrivateWhateverTheUmask) {
    auto store = SendOutboxStore::forAppGroup(group);
    ASSERT_TRUE(store);
    store->setDestination(SendDestination::make(*WebOrigin::parse("https://computer.example"), true,
                                                SendDestination::standardMaxBytes));
    const std::filesystem::path container = data / "data" / group;
    // Opens up what saving the destination has just created, as the starting point the program has
    // to correct.
    for (const auto& folder : {container, outbox()}) ::chmod(folder.c_str(), 0755);
    ::chmod((outbox() / "destination.json").c_str(), 0644);
    writeFile(data / "big.bin", std::string(48u << 20, 'x'));

    // A child inherits the umask at the moment it is spawned, so it is changed only around run()
    // and then put back for the files the test writes itself.
    const mode_t before = ::umask(022);
    auto share = run({(data / "big.bin").string()}, "private");
    ::umask(before);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !scratchEntries().empty() || !share.running(); }))
        << share.errors();
    ASSERT_TRUE(share.running()) << share.errors();

    std::vector<std::string> open;
    for (auto it = std::filesystem::recursive_directory_iterator(container);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        struct stat status {};
        // lstat judges a link itself, not its target. Any bit for group or others counts as open:
        // 0644 & 077 is 044 and is reported, 0600 & 077 is 0 and is not.
        if (::lstat(it->path().c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
            open.push_back(it->path().string());
        }
    }
    EXPECT_THAT(open, ::testing::IsEmpty());
    struct stat status {};
    // The iterator above visits what is inside the container but not the container itself, hence
    // this separate check of its exact mode.
    ASSERT_EQ(::lstat(container.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    share.terminate();
    EXPECT_EQ(share.exitCode(), 3) << share.errors();
}

// It never reads the keyring and never calls the computer: it does not even
// load their libraries.
TEST_F(ShareProgramTest, NeedsNeitherTheKeyringNorTheHttpClient) {
    const std::string listing = (data / "needed.txt").string();
    const std::string command = "readelf -d '" + program.string() + "' > '" + listing + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string needed = readFile(listing).value_or("");
    // Shows that the listing really holds library names; without it the three negative checks
    // would also pass on an empty file.
    EXPECT_THAT(needed, ::testing::HasSubstr("libgtk-4"));
    EXPECT_THAT(needed, ::testing::Not(::testing::HasSubstr("libsecret")));
    EXPECT_THAT(needed, ::testing::Not(::testing::HasSubstr("libcurl")));
    EXPECT_THAT(needed, ::testing::Not(::testing::HasSubstr("webkit")));
}

}  // namespace
}  // namespace velmora
