/*
 * Checks how a command line becomes a list of items to share, an optional title, or a failure. Two
 * tables drive the tests: one pairs words with the expected items and title, the other with the
 * expected failure and its sentence. The words go through the local parse(), and itemsOf() reduces
 * the resulting providers to comparable pairs. The fixture makes its own folder the current one,
 * because relative paths are expected to resolve against it.
 */
#include "VelmoraShareExtension/core/ShareArguments.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/domain/SendTestFolder.h"

namespace velmora {
namespace {

using Form = SharedItemProvider::Representation::Form;
using Failure = ShareArgumentsFailure::Case;

// Hands over pointers into the given strings, so words must stay alive and unchanged during the
// call.
std::expected<ShareArguments, ShareArgumentsFailure> parse(const std::vector<std::string>& words) {
    std::vector<const char*> pointers;
    for (const auto& word : words) pointers.push_back(word.c_str());
    return ShareArguments::parse(pointers);
}

// The form and loaded value of each provider's only representation.
std::vector<std::pair<Form, std::string>> itemsOf(const ShareArguments& arguments) {
    std::vector<std::pair<Form, std::string>> items;
    for (const auto& provider : arguments.providers) {
        EXPECT_EQ(provider.representations().size(), 1u);
        const auto& representation = provider.representations().front();
        items.emplace_back(representation.form, representation.value.value_or("<none>"));
    }
    return items;
}

// The current folder belongs to the whole process, so these tests must not run beside others in
// the same process that rely on it.
class ShareArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    // Leaves the test folder before its object is destroyed and gives later tests the folder they
    // started with.
    void TearDown() override { std::filesystem::current_path(previous_); }

    std::string inFolder(const std::string& name) const { return (folder.path() / name).string(); }

    SendTestFolder folder;

private:
    std::filesystem::path previous_;
};

TEST_F(ShareArgumentsTest, TurnsEachArgumentIntoAnItemInTheOrderGiven) {
    // The colon makes the name look like an address with the scheme "notes", so this row needs the
    // file to be there.
    writeFile(folder / "notes:2024.txt", "notes");
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::pair<Form, std::string>> items;
        std::optional<std::string> title;
    } cases[] = {
        {"absolute path", {inFolder("report.pdf")}, {{Form::fileAddress, inFolder("report.pdf")}}, {}},
        {"relative path from the current folder", {"report.pdf"}, {{Form::fileAddress, inFolder("report.pdf")}}, {}},
        {"file address, percent-decoded",
         {"file://" + inFolder("a%20b.txt")},
         {{Form::fileAddress, inFolder("a b.txt")}},
         {}},
        {"web address stays an address", {"https://example.com/a?b=1#c"}, {{Form::address, "https://example.com/a?b=1#c"}}, {}},
        {"plain http too", {"http://example.com/"}, {{Form::address, "http://example.com/"}}, {}},
        {"text and title, both spellings",
         {"--title=Shopping", "--text", "milk=2"},
         {{Form::text, "milk=2"}},
         "Shopping"},
        {"an empty title still counts", {"--title", "", "--text=x"}, {{Form::text, "x"}}, ""},
        {"mixed kinds keep their order",
         {"https://example.com/", "--text", "hi", "report.pdf"},
         {{Form::address, "https://example.com/"}, {Form::text, "hi"}, {Form::fileAddress, inFolder("report.pdf")}},
         {}},
        {"a file whose name looks like an address", {"notes:2024.txt"}, {{Form::fileAddress, inFolder("notes:2024.txt")}}, {}},
        {"after -- an option is a file name", {"--", "--text"}, {{Form::fileAddress, inFolder("--text")}}, {}},
        {"a value that looks like an option", {"--text", "--title"}, {{Form::text, "--title"}}, {}},
        {"text and title as given, whatever the locale",
         {"--title", "Caf\xc3\xa9", "--text", "\xff not UTF-8"},
         {{Form::text, "\xff not UTF-8"}},
         "Caf\xc3\xa9"},
        {"nothing at all", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse(c.words);
        // Ends the whole test at the first row that fails to parse, as the lines below dereference
        // the result; the sentence of the failure is printed with it.
        ASSERT_TRUE(parsed) << ShareArguments::describe(parsed.error());
        EXPECT_FALSE(parsed->help);
        EXPECT_EQ(itemsOf(*parsed), c.items);
        // Compares optionals, so an empty title and no title are different results: --title
        // followed by "" must give "", while a row without the option must give none.
        EXPECT_EQ(parsed->title, c.title);
    }
}

// The failure carries the word at fault as it was typed, while the sentence may shorten it: a
// second title given as --title=b is kept whole in the failure, but described as --title.
TEST_F(ShareArgumentsTest, RefusesWhatItCannotShareOrUnderstand) {
    const struct {
        std::vector<std::string> words;
        ShareArgumentsFailure failure;
        const char* described;
    } cases[] = {
        {{"--frobnicate"}, {Failure::unknownOption, "--frobnicate"}, "unknown option --frobnicate"},
        {{"-x", "report.pdf"}, {Failure::unknownOption, "-x"}, "unknown option -x"},
        {{"--text"}, {Failure::missingValue, "--text"}, "--text needs a value"},
        {{"--text=a", "--title"}, {Failure::missingValue, "--title"}, "--title needs a value"},
        {{"--title", "a", "--title=b"}, {Failure::repeatedTitle, "--title=b"}, "--title may be given only once"},
        {{"mailto:owner@example.com"},
         {Failure::unsupportedAddress, "mailto:owner@example.com"},
         "cannot share mailto:owner@example.com: only files and http or https addresses"},
        {{"ftp://example.com/file"}, {Failure::unsupportedAddress, "ftp://example.com/file"}, nullptr},
        {{"https://"}, {Failure::unsupportedAddress, "https://"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.argument);
        const auto parsed = parse(c.words);
        ASSERT_FALSE(parsed);
        // Compares the argument as well as the kind, so blaming the wrong word fails too. For
        // --text=a followed by --title, it must be --title that lacks its value.
        EXPECT_EQ(parsed.error(), c.failure);
        // Rows with a null sentence check the failure alone; their kind already has its wording
        // checked by the mailto row.
        if (c.described) {
            EXPECT_EQ(ShareArguments::describe(parsed.error()), c.described);
        }
    }
}

}  // namespace
}  // namespace velmora
