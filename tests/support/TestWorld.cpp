/*
 * Runs a test binary either in place or as a launcher that starts one child process per test. The
 * launcher first runs the same binary to list the chosen tests, parses that text into full names,
 * then starts the world command once per name with a filter for just that test. Children find the
 * marker variable set and take the in-place path, which ends the recursion. Exit statuses alone
 * decide which tests passed.
 */
#include "tests/support/TestWorld.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

namespace velmora {
namespace {

bool inWorld() {
    const char* value = std::getenv(TestWorld::marker);
    return value != nullptr && *value != '\0';
}

// Runs argv with the caller's standard streams; the exit status, or -1.
int run(const std::vector<std::string>& command, std::string* captured = nullptr) {
    // The pointers borrow from command, which outlives the synchronous spawn; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    // With captured set, GLib pipes the child's output back; otherwise the child writes directly
    // to this process's stdout.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | (captured ? 0 : G_SPAWN_CHILD_INHERITS_STDOUT));
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, captured ? &out : nullptr, nullptr,
                      &wait, &error))
    {
        std::fprintf(stderr, "cannot start %s: %s\n", command.front().c_str(), error->message);
        g_error_free(error);
        return -1;
    }
    if (captured) {
        *captured = out ? out : "";
        g_free(out);
    }
    // A child killed by a signal has no exit status and gives -1, so a crashing test counts as
    // failed.
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
}

// "Suite.Test" for each test that the filter chooses, as --gtest_list_tests prints them.
std::vector<std::string> parseTestList(const std::string& listing) {
    // The lines "Math." and "  Adds" become "Math.Adds". Notes such as "  # TypeParam = int" are
    // cut off first.
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line, suite;
    while (std::getline(lines, line)) {
        if (const auto comment = line.find("  #"); comment != std::string::npos) line.erase(comment);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) continue;
        if (line.front() != ' ') {
            suite = line;
        } else if (!suite.empty()) {
            names.push_back(suite + line.substr(line.find_first_not_of(' ')));
        }
    }
    return names;
}

}  // namespace

int TestWorld::runTests(int argc, char** argv, const std::vector<std::string>& worldCommand) {
    // An empty world command also runs everything in this process.
    if (inWorld() || worldCommand.empty()) {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    }
    std::vector<std::string> passed;  // every argument but the filter
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (argument.starts_with("--gtest_filter=")) {
            // A repeated filter replaces the earlier one.
            filter = argument;
        } else if (argument == "--gtest_list_tests" || argument == "--help" || argument == "-h") {
            // Questions about the binary itself need no world.
            ::testing::InitGoogleMock(&argc, argv);
            return RUN_ALL_TESTS();
        } else {
            passed.push_back(argument);
        }
    }

    std::string listing;
    std::vector<std::string> list{argv[0], "--gtest_list_tests"};
    if (!filter.empty()) list.push_back(filter);
    ::setenv(marker, "listing", 1);
    // The child inherits the marker and lists in place. It is unset right afterwards because the
    // children started below would inherit it as well.
    const int listed = run(list, &listing);
    ::unsetenv(marker);
    if (listed != 0) {
        std::fprintf(stderr, "the tests could not be listed\n");
        return 1;
    }

    const auto names = parseTestList(listing);
    std::vector<std::string> failed;
    for (const auto& name : names) {
        std::vector<std::string> command = worldCommand;
        command.push_back(argv[0]);
        command.push_back("--gtest_filter=" + name);
        // The caller's other flags reach each child, while the caller's filter has already done
        // its work in the listing.
        command.insert(command.end(), passed.begin(), passed.end());
        if (run(command) != 0) failed.push_back(name);
    }
    std::printf("\n%zu test(s), each in a world of its own: %zu passed, %zu failed\n", names.size(),
                names.size() - failed.size(), failed.size());
    for (const auto& name : failed) std::printf("FAILED %s\n", name.c_str());
    // An empty selection has no failures and returns 0.
    return failed.empty() ? 0 : 1;
}

}  // namespace velmora
