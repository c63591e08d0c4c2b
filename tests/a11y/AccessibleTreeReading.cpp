/*
 * Runs the reader program as a child process and exchanges one command line for one answer line
 * over its pipes. The public questions all go through `ask`, which writes synchronously but waits
 * for the answer by turning the main loop, because the reader can only answer once this process
 * has replied to its calls over the bus. Answers carry no identifier and are matched to commands
 * by order alone, so questions must follow one another.
 */
#include "tests/a11y/AccessibleTreeReading.h"

#include <chrono>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/MainLoopPump.h"

namespace velmora::a11ytest {

namespace {

// A whole walk of a full window takes well under a second; this only stops
// a reader that hangs from hanging the test.
constexpr std::chrono::seconds answerLimit{60};

struct PendingLine {
    bool done = false;
    std::optional<std::string> line;
};

// At end of stream or on a read error `line` stays empty, yet `done` is still set, so the waiting
// `ask` returns nothing at once instead of running to its limit.
void lineRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingLine*>(data);
    gsize length = 0;
    GError* error = nullptr;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, &error);
    if (line != nullptr) pending->line = std::string(line, length);
    g_free(line);
    g_clear_error(&error);
    pending->done = true;
}

}  // namespace

AccessibleTreeReader::AccessibleTreeReader() {
    const std::string processID = std::to_string(::getpid());
    GError* error = nullptr;
    process_ = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &error,
        VELMORA_ACCESSIBLE_TREE_READER, processID.c_str(), nullptr);
    if (process_ == nullptr) {
        ADD_FAILURE() << "the reader did not start: " << (error ? error->message : "?");
        g_clear_error(&error);
        return;
    }
    answers_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    // This has to be the first command: until it succeeds, the reader answers every other one with
    // "missing".
    const auto answer = ask("find");
    found_ = answer == "found";
    EXPECT_TRUE(found_) << "the reader did not find this process on the accessibility bus: "
                        << answer.value_or("(no answer)");
}

AccessibleTreeReader::~AccessibleTreeReader() {
    if (process_ == nullptr) return;
    // End of input ends the reader; one that does not go is ended.
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
    bool exited = false;
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
        &exited);
    // The loop must keep turning here: a reader that is still pressing joins its threads before it
    // exits, and their calls in flight wait for replies from this process.
    if (!MainLoopPump::runUntil([&] { return exited; }, std::chrono::seconds(10))) {
        g_subprocess_force_exit(process_);
        MainLoopPump::runUntil([&] { return exited; }, std::chrono::seconds(10));
    }
    g_clear_object(&answers_);
    g_clear_object(&process_);
}

std::optional<std::string> AccessibleTreeReader::ask(const std::string& command) {
    if (process_ == nullptr) return std::nullopt;
    const std::string line = command + "\n";
    if (!g_output_stream_write_all(g_subprocess_get_stdin_pipe(process_), line.data(), line.size(), nullptr, nullptr,
                                   nullptr)) {
        return std::nullopt;
    }
    // The callback may come after a timeout here: it then writes into a
    // leaked record instead of the stack.
    auto* pending = new PendingLine;
    g_data_input_stream_read_line_async(answers_, G_PRIORITY_DEFAULT, nullptr, lineRead, pending);
    if (!MainLoopPump::runUntil([&] { return pending->done; }, answerLimit)) {
        ADD_FAILURE() << "the reader gave no answer to " << command;
        return std::nullopt;
    }
    const std::unique_ptr<PendingLine> answered(pending);
    return answered->line;
}

// For "walked 12" and the word "walked" the prefix is seven characters long and the result is 12.
// Other answers, such as "missing", give nothing rather than zero.
std::optional<int> AccessibleTreeReader::number(const std::optional<std::string>& answer, const std::string& word) {
    const std::string prefix = word + " ";
    if (!answer || answer->rfind(prefix, 0) != 0) return std::nullopt;
    return std::stoi(answer->substr(prefix.size()));
}

std::optional<int> AccessibleTreeReader::walk() { return number(ask("walk"), "walked"); }

bool AccessibleTreeReader::walkRepeatedly(int times) {
    for (int i = 0; i < times; ++i) {
        const auto objects = walk();
        // The reader counts the application object itself as one, so a result of 1 means that no
        // window was read.
        if (!objects || *objects < 2) {
            ADD_FAILURE() << "walk " << i << " read " << (objects ? std::to_string(*objects) : "nothing");
            return false;
        }
    }
    return true;
}

std::optional<int> AccessibleTreeReader::count() { return number(ask("count"), "counted"); }

// Windows gone since the count are skipped by the reader, so zero is a valid result here, distinct
// from no answer.
std::optional<int> AccessibleTreeReader::readCountedWindows() { return number(ask("children"), "walked"); }

}  // namespace velmora::a11ytest

namespace velmora::a11ytest {

// Needs an earlier `count`, since the reader asks for the child at the counted number minus one:
// with three windows counted, index 2.
bool AccessibleTreeReader::press() { return ask("press") == "pressing"; }

std::optional<int> AccessibleTreeReader::release() { return number(ask("release"), "released"); }

std::optional<std::string> AccessibleTreeReader::focused() {
    const auto answer = ask("focused");
    const std::string prefix = "focused ";
    if (!answer || answer->rfind(prefix, 0) != 0) return std::nullopt;
    return answer->substr(prefix.size());
}

}  // namespace velmora::a11ytest
