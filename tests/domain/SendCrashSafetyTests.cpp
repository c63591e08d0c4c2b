// A process that stages or saves may be ended at any moment (the user closes
// the share window, the system kills it). Each test here runs the work in a
// child process that kills itself right after a chosen step, once for every
// step, and checks what the other program would then find on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "SendTestFolder.h"
#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/send/SendStaging.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// What the parent learns of a child. killed is set for SIGKILL only, and exitCode stays -1 unless
// the child exited by itself, so a crash by another signal shows as neither.
struct ChildRun {
    std::vector<std::string> steps;  // the steps the child reached
    bool killed = false;
    int exitCode = -1;
};

// Runs `work` in a child process; with `killAt` the child kills itself
// right after its killAt-th step.
ChildRun runInChild(const std::function<void(const SendStepObserver&)>& work, std::optional<std::size_t> killAt) {
    int channel[2];
    if (::pipe(channel) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The count lives in the child's own memory after the fork, so the parent cannot read it
        // and learns the steps through the pipe.
        std::size_t count = 0;
        const SendStepObserver observer = [&](std::string_view step) {
            const std::string line = std::string(step) + "\n";
            // The step is reported before the child may kill itself, so the step it dies after is
            // still in the list. What was written to the pipe outlives the child.
            if (::write(channel[1], line.data(), line.size()) < 0) ::_exit(90);
            // killAt counts from 1; without a value the child runs to its end. SIGKILL cannot be
            // caught, so no destructor or clean-up code gets to run.
            if (killAt && ++count == *killAt) ::raise(SIGKILL);
        };
        // When the work returns, the child leaves by _exit, which skips the exit handlers and the
        // buffered output it inherited from the test program.
        work(observer);
        ::_exit(0);
    }
    ::close(channel[1]);
    // Reading ends when the last write end is closed, which is why the parent closes its own
    // first. Reading before waiting also keeps a child with much to report from blocking on a full
    // pipe.
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    // A signal may interrupt the wait; trying again makes sure that status is filled in before it
    // is examined.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildRun run;
    // Only text that ends in a newline counts as a step: "a\nb\n" gives a and b.
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        run.steps.push_back(output.substr(start, end - start));
    }
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

std::string sha256Hex(std::string_view bytes) {
    const Sha256Digest digest = Sha256::of(bytes);
    return hexEncode(std::span<const std::uint8_t>(digest));
}

// The default limit is 1 << 30 bytes, or 1 GiB, far above the payloads here. Other limits serve to
// make two destinations that differ.
SendDestination destination(std::int64_t maxBytes = 1 << 30) {
    return SendDestination::make(*WebOrigin::parse("https://computer.example"), true, maxBytes);
}

// What another program may see at any moment: only complete items, each
// with its whole payload.
void expectOnlyWholeItems(const SendOutboxStore& store, const std::string& name, const std::string& bytes,
                          const std::string& context) {
    const std::vector<SendItem> items = store.items();
    // Compares the raw directory entries with the items the store reports, so that a half-made
    // item is noticed even if the store passes over it.
    EXPECT_EQ(entryNames(store.directory() / "items").size(), items.size()) << context;
    for (const SendItem& item : items) {
        EXPECT_EQ(item.draft.filename, name) << context;
        EXPECT_EQ(item.draft.sha256, sha256Hex(bytes)) << context;
        EXPECT_EQ(item.draft.sizeBytes, static_cast<std::int64_t>(bytes.size())) << context;
        EXPECT_TRUE(readFile(*store.payloadURL(item.draft)) == bytes) << context;
        EXPECT_EQ(item.status, SendStatus::saved()) << context;
    }
}

// After the clean-up only the outbox's own entries remain.
void expectCleanAfterClearing(const SendOutboxStore& store, const std::set<std::string>& kept,
                              const std::string& context) {
    // The time passed in lies a minute ahead, so what the child left a moment ago lies clearly in
    // its past.
    store.clearStaging(0, Date::now().adding(60));
    std::set<std::string> names = entryNames(store.directory());
    // Erasing a name that is absent does nothing, so kept lists what may remain, not what must.
    for (const std::string& name : kept) names.erase(name);
    EXPECT_TRUE(names.empty()) << context << ": " << testing::PrintToString(names);
    // Looks inside each item as well, where a record write cut short could have left a temporary
    // file.
    for (const std::string& item : entryNames(store.directory() / "items")) {
        for (const std::string& entry : entryNames(store.directory() / "items" / item)) {
            EXPECT_THAT(entry, testing::AnyOf("draft.json", "payload", "status.json", "sender")) << context;
        }
    }
}

// Stages and saves one share in a child killed after each step in turn.
void checkShareKilledAtEveryStep(const std::function<std::expected<StagedPayload, SendStagingFailure>(const SendStaging&)>& stage,
                                 const std::string& name, const std::string& bytes) {
    SendTestFolder folder;
    // Makes the child's work for a given store. Only the store is observed, so the steps are those
    // it reports while staging and saving. Failures leave as exit codes, 2 for staging and 3 for
    // saving, because a failed expectation in the child would not reach the parent's test result.
    const auto work = [&](const SendOutboxStore& store) {
        return [&, store](const SendStepObserver& observer) {
            const SendStaging staging(store.observingSteps(observer), destination());
            const auto payload = stage(staging);
            if (!payload) ::_exit(2);
            if (!staging.save(*payload, Date{1767225600})) ::_exit(3);
        };
    };
    // A first run without a kill records the list of steps, so the loop below covers every step
    // without a fixed number here.
    const SendOutboxStore reference(folder / "reference");
    const ChildRun full = runInChild(work(reference), std::nullopt);
    ASSERT_EQ(full.exitCode, 0);
    ASSERT_THAT(full.steps, testing::Contains("savePublished"));
    // Turned into a position counted from 1, like killAt. Were savePublished fifth in the list,
    // published would be 5: a child killed after step 4 leaves no item, one killed after step 5
    // leaves one.
    const auto published =
        static_cast<std::size_t>(std::find(full.steps.begin(), full.steps.end(), "savePublished") - full.steps.begin()) + 1;

    for (std::size_t killAt = 1; killAt <= full.steps.size(); ++killAt) {
        const std::string context = name + " killed after step " + std::to_string(killAt) + " (" + full.steps[killAt - 1] + ")";
        // A new folder for each run, so that nothing left by an earlier kill can affect the next.
        const SendOutboxStore store(folder / ("run" + std::to_string(killAt)));
        const ChildRun run = runInChild(work(store), killAt);
        ASSERT_TRUE(run.killed) << context;
        expectOnlyWholeItems(store, name, bytes, context);
        EXPECT_EQ(store.items().size(), killAt >= published ? 1u : 0u) << context;
        expectCleanAfterClearing(store, {"items"}, context);
        // Counted again because the clean-up must neither remove a published item nor bring an
        // unpublished one to light.
        EXPECT_EQ(store.items().size(), killAt >= published ? 1u : 0u) << context;
    }
}

}  // namespace

TEST(SendStagingCrashSafety, AFileShareKilledAtAnyStepLeavesNoPartialItem) {
    SendTestFolder sources;
    // Three full chunks and a rest of 17 bytes, so kills can fall between chunks and the last
    // chunk is a short one.
    std::string bytes(3 * SendStaging::chunkBytes + 17, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i / 1000 shifts the pattern as it goes on,
    // so that misplaced data is more likely to change the hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1000);
    writeFile(sources / "report.pdf", bytes);
    checkShareKilledAtEveryStep(
        [&](const SendStaging& staging) {
            return staging.payloadCopying(sources / "report.pdf", "report.pdf", SendDraft::Kind::file);
        },
        "report.pdf", bytes);
}

TEST(SendStagingCrashSafety, ATextShareKilledAtAnyStepLeavesNoPartialItem) {
    // The first line names the file, "Shopping list.txt", and still stays in the payload, which is
    // the whole text.
    const std::string text = "Shopping list\neggs\nflour";
    checkShareKilledAtEveryStep([&](const SendStaging& staging) { return staging.payloadText(text); },
                                "Shopping list.txt", text);
}

TEST(SendOutboxStoreCrashSafety, RecordWritesKilledAtAnyStepLeaveTheOldOrTheNewRecord) {
    SendTestFolder folder;
    // The two differ only in their size limit, which is enough to tell the old record from the
    // new.
    const SendDestination oldDestination = destination(100);
    const SendDestination newDestination = destination(200);
    const SendStatus oldStatus = SendStatus::importing();
    const SendStatus newStatus = SendStatus::failed(SendFailure::refused("The computer is full."));

    // Builds a store with one item and old values in all three records. This happens in the parent
    // and unobserved, so none of its steps are counted.
    const auto prepared = [&](const std::string& name) {
        const SendOutboxStore store(folder / name);
        store.setDestination(oldDestination);
        const SendStaging staging(store, oldDestination);
        const auto draft = staging.save(*staging.payloadText("note"), Date{1});
        EXPECT_TRUE(draft.has_value());
        store.setStatus(oldStatus, draft->operationID);
        EXPECT_TRUE(store.setSender("phone-1", draft->operationID));
        return std::pair{store, draft->operationID};
    };
    const auto work = [&](const SendOutboxStore& store, const std::string& id) {
        return [&, store, id](const SendStepObserver& observer) {
            const SendOutboxStore observed = store.observingSteps(observer);
            // The order of these writes fixes the step numbers checked below: 1 to 3 for the
            // destination, 4 to 6 for the status, 7 to 9 for the sender.
            observed.setDestination(newDestination);
            observed.setStatus(newStatus, id);
            if (!observed.setSender("phone-2", id)) ::_exit(4);
        };
    };
    const auto [reference, referenceID] = prepared("reference");
    const ChildRun full = runInChild(work(reference, referenceID), std::nullopt);
    ASSERT_EQ(full.exitCode, 0);
    ASSERT_EQ(full.steps.size(), 9u);  // three records, three steps each

    for (std::size_t killAt = 1; killAt <= full.steps.size(); ++killAt) {
        const std::string context = "killed after step " + std::to_string(killAt);
        const auto [store, id] = prepared("run" + std::to_string(killAt));
        ASSERT_TRUE(runInChild(work(store, id), killAt).killed) << context;
        // Each record is whole: old before its rename, new after it.
        EXPECT_EQ(store.destination(), killAt >= 3 ? newDestination : oldDestination) << context;
        // Killed after step 5, for example, the destination is already new, while the status and
        // the sender are still old.
        const std::vector<SendItem> items = store.items();
        ASSERT_EQ(items.size(), 1u) << context;
        EXPECT_EQ(items[0].status, killAt >= 6 ? newStatus : oldStatus) << context;
        EXPECT_EQ(store.sender(id), killAt >= 9 ? "phone-2" : "phone-1") << context;
        expectCleanAfterClearing(store, {"items", "destination.json"}, context);
        // The clean-up must leave the records as they were, whether the kill came before or after
        // the rename.
        EXPECT_EQ(store.destination(), killAt >= 3 ? newDestination : oldDestination) << context;
    }
}

TEST(SendOutboxStoreCrashSafety, ProcessesAddingItemsAtOnceLoseNothing) {
    SendTestFolder folder;
    const SendOutboxStore store(folder / "SendOutbox");
    constexpr int processes = 2;
    // Together the processes come up to the capacity without passing it, so no save may be refused
    // for want of room.
    constexpr int itemsEach = SendOutboxStore::capacity / processes;
    int start[2];
    // A starting gate: nothing is ever written to it. A child's read returns 0 once all write ends
    // are closed, so each child must first close the copy it inherited, or it would wait for
    // itself.
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            if (::read(start[0], &go, 1) < 0) ::_exit(5);  // both begin when the pipe closes
            const SendStaging staging(store, destination());
            for (int i = 0; i < itemsEach; ++i) {
                // The process and item numbers make each text, and so each file name, different.
                const auto payload = staging.payloadText("process " + std::to_string(p) + " item " + std::to_string(i));
                if (!payload) ::_exit(6);
                if (!staging.save(*payload, Date{static_cast<double>(i)})) ::_exit(7);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);

    // Meanwhile the application reads the outbox: it only ever sees whole items.
    std::size_t running = children.size();
    // WNOHANG makes waitpid return at once while the children still work, so the outbox is read
    // over and over during their saves.
    while (running > 0) {
        for (const SendItem& item : store.items()) {
            const auto bytes = readFile(*store.payloadURL(item.draft));
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(sha256Hex(*bytes), item.draft.sha256);
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            --running;
        }
    }

    std::set<std::string> names;
    for (const SendItem& item : store.items()) names.insert(item.draft.filename);
    std::set<std::string> expected;
    for (int p = 0; p < processes; ++p) {
        // Each text is a single line, so the file name is that line plus ".txt", such as "process
        // 0 item 3.txt".
        for (int i = 0; i < itemsEach; ++i) expected.insert("process " + std::to_string(p) + " item " + std::to_string(i) + ".txt");
    }
    EXPECT_EQ(names, expected);
    // No clean-up was run here: saves that succeed must leave nothing of their staging behind.
    EXPECT_EQ(entryNames(store.directory()), (std::set<std::string>{"items"}));
}
