/*
 * Checks which words the command line accepts and how it reports the ones it refuses. Both tables
 * go through one helper that turns strings into the pointer list the parser takes. Accepted rows
 * compare the two flags, refused rows the whole failure, including the offending word.
 */
#include "VelmoraApp/platform/AppCommandLine.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using Failure = AppCommandLineFailure::Case;

// The pointers borrow from words, which outlives the call. No program name is put in front, so an
// empty list is a valid input that sets neither flag.
std::expected<AppCommandLine, AppCommandLineFailure> parse(const std::vector<std::string>& words) {
    std::vector<const char*> pointers;
    for (const auto& word : words) pointers.push_back(word.c_str());
    return AppCommandLine::parse(pointers);
}

TEST(AppCommandLine, ReadsHelpAndVersionAndRefusesEverythingElse) {
    const struct {
        std::vector<std::string> words;
        bool help;
        bool version;
    } accepted[] = {
        {{}, false, false},
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--version"}, false, true},
        {{"--version", "--help"}, true, true},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const auto parsed = parse(c.words);
        // The message is built on failure alone, when parsed does hold an error to describe.
        ASSERT_TRUE(parsed) << AppCommandLine::describe(parsed.error());
        EXPECT_EQ(parsed->help, c.help);
        EXPECT_EQ(parsed->version, c.version);
    }

    // A valid option earlier in the list does not save a bad one: "--help", "-x" fails on "-x".
    // After "--", even "--version" counts as an argument and is refused.
    const struct {
        std::vector<std::string> words;
        AppCommandLineFailure failure;
    } refused[] = {
        {{"--frobnicate"}, {Failure::unknownOption, "--frobnicate"}},
        {{"--help", "-x"}, {Failure::unknownOption, "-x"}},
        {{"notes.txt"}, {Failure::unexpectedArgument, "notes.txt"}},
        {{"https://example.com/"}, {Failure::unexpectedArgument, "https://example.com/"}},
        {{"--", "--version"}, {Failure::unexpectedArgument, "--version"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const auto parsed = parse(c.words);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.failure);
    }
}

}  // namespace
}  // namespace velmora
