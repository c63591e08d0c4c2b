/*
 * These tests drive `SendStaging`, which turns a file, text or web address into a scratch payload
 * in the outbox folder and can then save it as an item. Each test stages a payload, checks its
 * name, kind, size, digest and bytes, and either discards it, saves it or leaves it for the
 * folder's cleanup. The fixture keeps the outbox inside a private temporary folder and builds
 * `SendStaging` objects with differing size limits over that one store. Failures are compared as
 * exact values, and several tests then check that no scratch file remains.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SendTestFolder.h"
#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/send/SendStaging.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::string sha256Hex(std::string_view bytes) {
    const Sha256Digest digest = Sha256::of(bytes);
    return hexEncode(std::span<const std::uint8_t>(digest));
}

// Gives repeatable bytes in which a lost or swapped block shows up. Within 4096 bytes the values
// repeat every 256, but `i / 4096` shifts each block by one: byte 0 is 0, while byte 4096 is 1,
// since 4096 * 131 is a multiple of 256. The whole pattern starts again only after 1 MiB.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

class SendStagingTest : public testing::Test {
protected:
    // Must stay above `store`, whose initializer reads it. Members are destroyed in reverse order,
    // so the folder is removed last.
    SendTestFolder folder;
    SendOutboxStore store{folder / "SendOutbox"};

    // Builds a new object per call over the same `store`. A payload staged through one call can
    // therefore be saved or discarded through another, as the tests do.
    SendStaging staging(std::int64_t maxBytes = 1000) const {
        return SendStaging(store, SendDestination::make(*WebOrigin::parse("https://computer.example"), true, maxBytes));
    }
    // Scratch files and staging folders in the outbox.
    std::set<std::string> leftovers() const {
        std::set<std::string> names = entryNames(store.directory());
        // Saved items live under this name, so it is not a leftover. What remains should be empty
        // once each payload is saved or discarded.
        names.erase("items");
        return names;
    }
    // The fallback text lets a vanished file fail a comparison instead of dereferencing an empty
    // optional.
    std::string bytesOf(const StagedPayload& payload) const { return readFile(payload.file).value_or("<missing>"); }
};

}  // namespace

TEST_F(SendStagingTest, CopiesAFileWhileHashingIt) {
    // Three full chunks and a five-byte tail, so the copy loop has to handle both a repeated full
    // read and a short last one.
    const std::string bytes = patterned(3 * SendStaging::chunkBytes + 5);
    writeFile(folder / "in" / "report.pdf", bytes);
    // The limit is raised to 1 GiB because the helper's default of 1000 bytes is meant for the
    // small payloads of other tests.
    const auto payload = staging(1 << 30).payloadCopying(folder / "in" / "report.pdf", "Quarterly/report.pdf",
                                                         SendDraft::Kind::file);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    // A slash in the offered name becomes a hyphen, so the name can't act as a path.
    EXPECT_EQ(payload->filename, "Quarterly-report.pdf");
    EXPECT_EQ(payload->sizeBytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(payload->sha256, sha256Hex(bytes));
    EXPECT_EQ(payload->kind, SendDraft::Kind::file);
    EXPECT_EQ(payload->file.parent_path(), store.directory());
    EXPECT_THAT(payload->file.filename().string(), testing::StartsWith("incoming-"));
    EXPECT_EQ(modeOf(payload->file), 0600u);
    // Compared inside `EXPECT_TRUE` so that a mismatch doesn't print several chunks of binary
    // data.
    EXPECT_TRUE(bytesOf(*payload) == bytes);
}

// The digest has to describe the bytes that were written, not an earlier or later reading of the
// source. The test changes the source halfway through the copy and then hashes the staged file
// independently.
TEST_F(SendStagingTest, TheDigestIsOfTheBytesStagedWhenTheSourceChangesMeanwhile) {
    const std::size_t chunk = SendStaging::chunkBytes;
    const std::string original = patterned(4 * chunk);
    writeFile(folder / "in" / "growing.log", original);
    // Once the first chunk is written, the owner's program rewrites the
    // file's last chunk, which the copy has not reached yet.
    const std::string rewritten(chunk, 'z');
    bool changed = false;
    const SendOutboxStore observed = store.observingSteps([&](std::string_view step) {
        // The step is reported again for later chunks, so the flag limits the rewrite to the first
        // one.
        if (step != "chunkWritten" || changed) return;
        changed = true;
        // Mode `r+b` overwrites in place and keeps the length. Opening with `wb` would truncate
        // the file under the copy and test a different situation.
        std::FILE* file = std::fopen((folder / "in" / "growing.log").c_str(), "r+b");
        // An `ASSERT_` here returns from the lambda alone. The test is marked failed, but the copy
        // carries on.
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fseek(file, static_cast<long>(3 * chunk), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(rewritten.data(), 1, rewritten.size(), file), rewritten.size());
        ASSERT_EQ(std::fclose(file), 0);
    });
    const SendStaging staging(observed,
                              SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 1 << 30));
    const auto payload = staging.payloadCopying(folder / "in" / "growing.log", "growing.log", SendDraft::Kind::file);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    ASSERT_TRUE(changed);
    const std::string staged = bytesOf(*payload);
    EXPECT_EQ(payload->sha256, sha256Hex(staged));
    // The change reached the copy, so the digest above is not the source's old one.
    EXPECT_TRUE(staged == original.substr(0, 3 * chunk) + rewritten);
}

TEST_F(SendStagingTest, ChecksTheFileAgainstTheDestinationAndItsKind) {
    // These two files sit on either side of the 1000-byte limit, which is inclusive: 1000 bytes
    // pass and 1001 are too large.
    writeFile(folder / "exact", std::string(1000, 'x'));
    writeFile(folder / "over", std::string(1001, 'x'));
    writeFile(folder / "empty", "");
    fs::create_directory(folder / "dir");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A blocking open would hang the test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder / "exact", folder / "link");
    struct Case {
        std::string source;
        std::optional<SendStagingFailure> failure;
    };
    const std::vector<Case> cases = {
        {"exact", std::nullopt},
        {"link", std::nullopt},  // the user's own choice of path is followed
        {"over", SendStagingFailure::tooLarge(1000)},
        {"empty", SendStagingFailure::empty()},
        {"missing", SendStagingFailure::unreadable()},
        {"dir", SendStagingFailure::unreadable()},
        {"fifo", SendStagingFailure::unreadable()},  // refused, never waited on
    };
    for (const auto& c : cases) {
        const auto payload = staging(1000).payloadCopying(folder / c.source, c.source, SendDraft::Kind::photo);
        if (c.failure) {
            EXPECT_EQ(payload, std::unexpected(*c.failure)) << c.source;
            // Checked per case, so a scratch file left by a refused source is reported against
            // that source.
            EXPECT_TRUE(leftovers().empty()) << c.source;
        } else {
            ASSERT_TRUE(payload.has_value()) << c.source;
            EXPECT_EQ(payload->sizeBytes, 1000);
            EXPECT_EQ(payload->kind, SendDraft::Kind::photo);
            // Without this, the leftover checks of the refused cases that follow would find this
            // payload.
            staging().discard(*payload);
        }
    }
    // Stops at the first chunk past the limit and leaves nothing behind.
    writeFile(folder / "big", patterned(4 * SendStaging::chunkBytes));
    // The first chunk fits under a limit of one chunk plus one byte and the second goes past it.
    // The failure reports the limit, not the size of the file.
    EXPECT_EQ(staging(SendStaging::chunkBytes + 1).payloadCopying(folder / "big", "big", SendDraft::Kind::file),
              std::unexpected(SendStagingFailure::tooLarge(SendStaging::chunkBytes + 1)));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SendStagingTest, StagesTextNamedByItsFirstLine) {
    // Fifty characters, 26 lowercase and 24 uppercase, so the 40-character cut falls inside the
    // uppercase run.
    const std::string fifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    struct Case {
        std::string text;
        std::string filename;
    };
    // Leading line breaks are skipped and the next line becomes the name, with `Text` used when
    // nothing visible is left. LF, CRLF and the Unicode line and paragraph separators all end a
    // line. The cut counts visible characters, not bytes: in the last case 39 letters and an `e`
    // with a combining accent make 40 characters in 42 bytes, so the accent stays and `tail` goes.
    const std::vector<Case> cases = {
        {"\n\nHello world\nsecond line", "Hello world.txt"},
        {"\r\n\r\nWindows\r\nline", "Windows.txt"},
        {"\xe2\x80\xa8Separated\xe2\x80\xa9next", "Separated.txt"},
        {"\n\n\n", "Text.txt"},
        {"   \nsecond", "Text.txt"},  // a line of spaces is the first line
        {fifty + "\nmore", fifty.substr(0, 40) + ".txt"},
        {"notes/today: done", "notes-today: done.txt"},
        {std::string(39, 'e') + "e\xcc\x81" + "tail", std::string(39, 'e') + "e\xcc\x81.txt"},
    };
    for (const auto& c : cases) {
        const auto payload = staging().payloadText(c.text);
        ASSERT_TRUE(payload.has_value()) << c.text;
        EXPECT_EQ(payload->filename, c.filename) << c.text;
        EXPECT_EQ(payload->kind, SendDraft::Kind::text);
        // Only the name is shortened. The staged bytes keep the leading line breaks and everything
        // after the first line.
        EXPECT_EQ(bytesOf(*payload), c.text);
        EXPECT_EQ(payload->sizeBytes, static_cast<std::int64_t>(c.text.size()));
        EXPECT_EQ(payload->sha256, sha256Hex(c.text));
        staging().discard(*payload);
    }
    EXPECT_EQ(staging().payloadText(""), std::unexpected(SendStagingFailure::empty()));
    // The text is 11 bytes long, so it fails under a limit of 10 and passes under 11.
    EXPECT_EQ(staging(10).payloadText("eleven byte"), std::unexpected(SendStagingFailure::tooLarge(10)));
    EXPECT_TRUE(staging(11).payloadText("eleven byte").has_value());
}

// The title keeps its outer spaces inside the page but loses them in the filename. Angle brackets,
// ampersands and single quotes are escaped in the page, while the filename keeps the brackets as
// they are.
TEST_F(SendStagingTest, WritesAWebAddressAsALinkPageByteForByte) {
    const auto payload = staging().payloadLink(*Url::parse("https://example.com/a?b=1&c='2'"), " My <page> ");
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->kind, SendDraft::Kind::link);
    EXPECT_EQ(payload->filename, "My <page>.html");
    // The page is compared whole, so a change of markup, escaping or line breaks in the generated
    // page has to be repeated here.
    const std::string page =
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title> My &lt;page&gt; </title>\n</head>\n<body>\n"
        "<p><a href=\"https://example.com/a?b=1&amp;c=&#39;2&#39;\" rel=\"noreferrer\"> My &lt;page&gt; </a></p>\n"
        "<p>https://example.com/a?b=1&amp;c=&#39;2&#39;</p>\n</body>\n</html>\n";
    EXPECT_EQ(bytesOf(*payload), page);
    EXPECT_EQ(payload->sha256, sha256Hex(page));
    EXPECT_EQ(payload->sizeBytes, static_cast<std::int64_t>(page.size()));
}

TEST_F(SendStagingTest, NamesLinksAndTurnsOtherAddressesIntoText) {
    struct Case {
        std::string address;
        std::optional<std::string> title;
        SendDraft::Kind kind;
        std::string filename;
    };
    // Only an http or https address with a host becomes a link page; `https:` alone is staged as
    // text. The page is named by its title, cut to 80 characters, or by the host when the title is
    // absent or blank. Other addresses follow the text rule with its cut at 40, which for the mail
    // address falls just after `example.` and so leaves two dots before `txt`.
    const std::vector<Case> cases = {
        {"https://example.com/x", std::nullopt, SendDraft::Kind::link, "example.com.html"},
        {"HTTPS://Example.com/x", "   ", SendDraft::Kind::link, "Example.com.html"},
        {"http://example.com/x", "\"Quoted\" & more", SendDraft::Kind::link, "\"Quoted\" & more.html"},
        {"https://example.com/x", std::string(90, 'n'), SendDraft::Kind::link, std::string(80, 'n') + ".html"},
        {"https://example.com/x", "a/b", SendDraft::Kind::link, "a-b.html"},
        {"https:", "ignored", SendDraft::Kind::text, "https:.txt"},
        {"mailto:someone.with.a.long.name@example.com", "ignored", SendDraft::Kind::text,
         "mailto:someone.with.a.long.name@example..txt"},
        {"ftp://example.com/file", std::nullopt, SendDraft::Kind::text, "ftp:--example.com-file.txt"},
    };
    for (const auto& c : cases) {
        const auto address = Url::parse(c.address);
        ASSERT_TRUE(address.has_value()) << c.address;
        const auto payload = staging().payloadLink(*address, c.title);
        ASSERT_TRUE(payload.has_value()) << c.address;
        EXPECT_EQ(payload->kind, c.kind) << c.address;
        EXPECT_EQ(payload->filename, c.filename) << c.address;
        if (c.kind == SendDraft::Kind::text) {
            EXPECT_EQ(bytesOf(*payload), c.address);
        }
        staging().discard(*payload);
    }
    // The limit applies to the generated page. The address is only 20 bytes long, but the markup
    // around it takes the page past 100.
    EXPECT_EQ(staging(100).payloadLink(*Url::parse("https://example.com/"), std::nullopt),
              std::unexpected(SendStagingFailure::tooLarge(100)));
    EXPECT_TRUE(leftovers().empty());
}

// Saving moves the payload out of its scratch file into an item: the scratch path is gone, the
// item's own file holds the bytes, and the store lists the draft with status saved.
TEST_F(SendStagingTest, SavesThePayloadAsANewItem) {
    const auto payload = staging().payloadText("Buy milk");
    ASSERT_TRUE(payload.has_value());
    const auto draft = staging().save(*payload, Date{1767225600.5});
    ASSERT_TRUE(draft.has_value());
    EXPECT_THAT(draft->operationID, testing::MatchesRegex("[0-9a-f]{32}"));
    // The operation ID isn't known beforehand, so its form is matched first and its value is then
    // reused to build the expected draft.
    EXPECT_EQ(*draft, SendDraft::make(draft->operationID, "https://computer.example", "Buy milk.txt", 8,
                                      sha256Hex("Buy milk"), SendDraft::Kind::text, Date{1767225600.5}));
    EXPECT_FALSE(fs::exists(payload->file));
    EXPECT_EQ(store.items(), (std::vector<SendItem>{{*draft, SendStatus::saved()}}));
    EXPECT_EQ(readFile(*store.payloadURL(*draft)), "Buy milk");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SendStagingTest, LeavesAPayloadThatCouldNotBeSavedToTheCaller) {
    // Fills every place in the outbox. Staging still works afterwards, because only `save` is
    // refused when the outbox is full.
    for (int i = 0; i < SendOutboxStore::capacity; ++i) ASSERT_TRUE(staging().save(*staging().payloadText("x"), Date{}));
    const auto payload = staging().payloadText("one too many");
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(staging().save(*payload, Date{}), std::unexpected(SendStagingFailure::full()));
    // A refused save must leave the scratch file intact, so the caller can try again or discard
    // it.
    EXPECT_EQ(bytesOf(*payload), "one too many");
    staging().discard(*payload);
    EXPECT_FALSE(fs::exists(payload->file));
    staging().discard(*payload);  // already gone: nothing happens
    EXPECT_TRUE(leftovers().empty());

    // A scratch file that has gone missing cannot become an item.
    const auto vanished = staging().payloadText("gone");
    fs::remove(vanished->file);
    // Frees one place, so that a full outbox can't be what makes the next save fail.
    store.remove(store.items().front().id());
    EXPECT_EQ(staging().save(*vanished, Date{}), std::unexpected(SendStagingFailure::unwritable()));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SendStagingTest, FailsUnwritableWithoutAnOutboxFolder) {
    writeFile(folder / "file", "x");
    // The parent of this outbox is a regular file, so the folder can't be created whatever rights
    // the test runs with. Removing write permission would not stop a run as root.
    const SendStaging blocked(SendOutboxStore(folder / "file" / "SendOutbox"),
                              SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 100));
    writeFile(folder / "source", "abc");
    EXPECT_EQ(blocked.payloadText("abc"), std::unexpected(SendStagingFailure::unwritable()));
    EXPECT_EQ(blocked.payloadCopying(folder / "source", "s", SendDraft::Kind::file),
              std::unexpected(SendStagingFailure::unwritable()));
}
