/*
 * Covers the path from shared items to a staged payload. `SharedItemProvider` describes what an
 * item offers as a list of representations, each with a form, an optional value and a type, and
 * `payloadFrom` picks one item, loads it and stages it. The first suite checks the descriptions
 * alone; the second checks the choice, naming, kind and failures of the payload. Both use one
 * fixture, whose outbox lies beside the shared source files in a temporary folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SendTestFolder.h"
#include "VelmoraDomain/send/SendStaging.h"
#include "VelmoraDomain/send/SharedItemProvider.h"

using namespace velmora;
namespace fs = std::filesystem;
using Form = SharedItemProvider::Representation::Form;

namespace {

// The first bytes of a PNG image: enough for the MIME database to know it.
const std::string pngBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\0');

class SharedItemFixture : public testing::Test {
protected:
    // The order of these three members matters: `store` is built from `folder`, and `staging` from
    // `store`.
    SendTestFolder folder;
    SendOutboxStore store{folder / "SendOutbox"};
    SendStaging staging{store, SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 10000)};

    std::string file(const std::string& name, const std::string& bytes = "content") {
        writeFile(folder / "shared" / name, bytes);
        return (folder / "shared" / name).string();
    }
    static SharedItemProvider text(std::string value) { return SharedItemProvider::forText(std::move(value)); }
    static SharedItemProvider link(const std::string& address) {
        return SharedItemProvider::forAddress(*Url::parse(address));
    }
    // No test here saves an item, so whatever is in the outbox counts as a leftover. An outbox
    // folder that doesn't exist yet also counts as empty.
    std::set<std::string> leftovers() const { return entryNames(store.directory()); }
};

// Separate names for one fixture, so the two groups are reported and filtered apart.
class SharedItemProviderTest : public SharedItemFixture {};
class SendStagingSharedItemsTest : public SharedItemFixture {};

}  // namespace

TEST_F(SharedItemProviderTest, TellsImagesFromOtherFiles) {
    const std::string shot = file("shot", pngBytes);          // no extension: known by its bytes
    const std::string named = file("holiday.JPG", "not really a jpeg");  // known by its name
    const std::string notes = file("notes.txt");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    // Compares the whole representation, since the detected type later supplies an extension for a
    // file that has none.
    EXPECT_EQ(SharedItemProvider::forFile(shot).representations(),
              (std::vector<SharedItemProvider::Representation>{{Form::imageFile, shot, "image/png"}}));
    EXPECT_EQ(SharedItemProvider::forFile(named).representations().at(0).form, Form::imageFile);
    EXPECT_EQ(SharedItemProvider::forFile(notes).representations().at(0).form, Form::fileAddress);
    // Neither a FIFO nor a missing file is opened for sniffing in a way that waits.
    EXPECT_EQ(SharedItemProvider::forFile((folder / "fifo").string()).representations().at(0).form, Form::fileAddress);
    // The image extension isn't enough by itself: a file that doesn't exist is described as a
    // plain file address.
    EXPECT_EQ(SharedItemProvider::forFile((folder / "gone.png").string()).representations().at(0).form,
              Form::fileAddress);

    const std::string spaced = file("a b.txt");
    // A `file:` address is turned into a path, so `%20` has to come back as a space to match the
    // file on disk.
    EXPECT_EQ(link("file://" + (folder / "shared" / "a%20b.txt").string()).representations().at(0),
              (SharedItemProvider::Representation{Form::fileAddress, spaced, ""}));
    // A `file:` address naming another host has no local path. It keeps the file form but carries
    // no value, and staging it later fails as unreadable.
    EXPECT_EQ(link("file://elsewhere.example/x.txt").representations().at(0),
              (SharedItemProvider::Representation{Form::fileAddress, std::nullopt, ""}));
    EXPECT_EQ(link("https://example.com/a").representations().at(0),
              (SharedItemProvider::Representation{Form::address, "https://example.com/a", ""}));
}

TEST_F(SendStagingSharedItemsTest, ChoosesOneItemFileBeforeLinkBeforeText) {
    // Both files are written here, before the table is built. Its last case names `one.pdf` by
    // path and depends on this.
    const auto first = SharedItemProvider::forFile(file("one.pdf", "one"));
    const auto second = SharedItemProvider::forFile(file("two.pdf", "two"));
    struct Case {
        std::string name;
        std::vector<SharedItemProvider> providers;
        std::optional<std::string> filename;  // none: nothing to send
    };
    // Files are considered first, then links, then text, and the first form present must come from
    // exactly one provider. Two links are refused, but two links with one file send the file; two
    // files with a text send nothing rather than falling back to the text. The order of the
    // providers doesn't matter, as the cases with the text in front show.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"providers without forms", {SharedItemProvider({}), SharedItemProvider({})}, std::nullopt},
        {"two files and a text", {first, second, text("t")}, std::nullopt},
        {"a file and a text", {text("t"), first}, "one.pdf"},
        {"a link and a text", {text("t"), link("https://example.com/")}, "example.com.html"},
        {"two links", {link("https://a.example/"), link("https://b.example/")}, std::nullopt},
        {"two links and a file", {link("https://a.example/"), link("https://b.example/"), first}, "one.pdf"},
        {"a text", {text("Just words")}, "Just words.txt"},
        {"two texts", {text("a"), text("b")}, std::nullopt},
        // One provider offering text and a file is the file.
        {"text and file in one",
         {SharedItemProvider({{Form::text, "words", ""}, {Form::fileAddress, (folder / "shared" / "one.pdf").string(), ""}})},
         "one.pdf"},
    };
    for (const auto& c : cases) {
        const auto payload = staging.payloadFrom(c.providers, std::nullopt);
        if (!c.filename) {
            // Having nothing to choose and having too much to choose from give the same failure.
            EXPECT_EQ(payload, std::unexpected(SendStagingFailure::nothingToSend())) << c.name;
            continue;
        }
        ASSERT_TRUE(payload.has_value()) << c.name << ": " << payload.error();
        EXPECT_EQ(payload->filename, *c.filename) << c.name;
        staging.discard(*payload);
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SendStagingSharedItemsTest, NamesSharedFilesAndTellsPhotos) {
    struct Case {
        std::string name;
        SharedItemProvider provider;
        std::string filename;
        SendDraft::Kind kind;
    };
    // A name without a known extension gets one from the file's own name, or else from the
    // declared type. `Holiday` becomes `Holiday.heic` from its file, while `Beach` has a file
    // without extension and takes `.jpg` from `image/jpeg`, even though the bytes are a PNG.
    // `Minutes.pdf` stays as it is although its file ends in `.bin`. The last two cases differ in
    // kind: `forAddress` examines a local file and finds a photo, but a bare address form is
    // staged as a plain file.
    const std::vector<Case> cases = {
        {"sniffed image without extension", SharedItemProvider::forFile(file("shot", pngBytes)), "shot.png",
         SendDraft::Kind::photo},
        {"image by its name", SharedItemProvider::forFile(file("pic.JPG")), "pic.JPG", SendDraft::Kind::photo},
        {"unknown extension is not doubled", SharedItemProvider::forFile(file("notes.xyz")), "notes.xyz",
         SendDraft::Kind::file},
        {"plain file", SharedItemProvider::forFile(file("report.pdf")), "report.pdf", SendDraft::Kind::file},
        {"suggested name gets the file's extension",
         SharedItemProvider({{Form::imageFile, file("IMG_0001.heic", pngBytes), "image/heif"}}, "Holiday"),
         "Holiday.heic", SendDraft::Kind::photo},
        {"suggested name gets the type's extension",
         SharedItemProvider({{Form::imageFile, file("IMG_0002", pngBytes), "image/jpeg"}}, "Beach"), "Beach.jpg",
         SendDraft::Kind::photo},
        {"suggested name with a known extension stays",
         SharedItemProvider({{Form::fileAddress, file("x.bin"), ""}}, "Minutes.pdf"), "Minutes.pdf",
         SendDraft::Kind::file},
        {"a link that names a local file is that file", link("file://" + file("diagram.png", pngBytes)),
         "diagram.png", SendDraft::Kind::photo},
        {"an address form naming a local file stages it as a file",
         SharedItemProvider({{Form::address, "file://" + file("chart.png", pngBytes), ""}}), "chart.png",
         SendDraft::Kind::file},
    };
    for (const auto& c : cases) {
        const auto payload = staging.payloadFrom({c.provider}, std::nullopt);
        ASSERT_TRUE(payload.has_value()) << c.name << ": " << payload.error();
        EXPECT_EQ(payload->filename, c.filename) << c.name;
        EXPECT_EQ(payload->kind, c.kind) << c.name;
        staging.discard(*payload);
    }
}

// A link page takes its name from the provider's suggested name, then from the title passed in,
// then from the host. A blank title counts as none.
TEST_F(SendStagingSharedItemsTest, NamesLinkPagesBySuggestedNameThenTitle) {
    auto page = staging.payloadFrom({link("https://example.com/trip")}, "Trip notes");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->filename, "Trip notes.html");
    EXPECT_EQ(page->kind, SendDraft::Kind::link);
    // The title also goes into the page itself, not just into the filename.
    EXPECT_THAT(readFile(page->file).value_or(""), testing::HasSubstr("<title>Trip notes</title>"));
    staging.discard(*page);

    // Both names are given here, and the suggested one wins.
    page = staging.payloadFrom({SharedItemProvider({{Form::address, "https://example.com/", ""}}, "Suggested")},
                               "Title");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->filename, "Suggested.html");
    staging.discard(*page);

    page = staging.payloadFrom({link("https://example.com/trip")}, " ");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->filename, "example.com.html");
    staging.discard(*page);
}

TEST_F(SendStagingSharedItemsTest, FailsWhenTheLoadOrTheCopyFails) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A form without a value was still chosen, so it fails as unreadable and not as nothing to
    // send. Files and text share the same size rule: 10001 bytes is one over this fixture's limit.
    // Empty content has its own failure in both forms.
    const std::vector<std::pair<std::vector<SharedItemProvider>, SendStagingFailure>> cases = {
        {{link("file://elsewhere.example/x.txt")}, SendStagingFailure::unreadable()},
        {{SharedItemProvider({{Form::address, std::nullopt, ""}})}, SendStagingFailure::unreadable()},
        {{SharedItemProvider({{Form::text, std::nullopt, ""}})}, SendStagingFailure::unreadable()},
        {{SharedItemProvider::forFile((folder / "missing").string())}, SendStagingFailure::unreadable()},
        {{SharedItemProvider::forFile((folder / "fifo").string())}, SendStagingFailure::unreadable()},
        {{SharedItemProvider::forFile(file("empty.txt", ""))}, SendStagingFailure::empty()},
        {{SharedItemProvider::forFile(file("big.bin", std::string(10001, 'b')))}, SendStagingFailure::tooLarge(10000)},
        {{text(std::string(10001, 't'))}, SendStagingFailure::tooLarge(10000)},
        {{text("")}, SendStagingFailure::empty()},
    };
    for (const auto& [providers, failure] : cases) {
        EXPECT_EQ(staging.payloadFrom(providers, std::nullopt), std::unexpected(failure)) << failure;
    }
    // Looks once after all the cases, so a scratch file left by any of them fails here without
    // naming the case.
    EXPECT_TRUE(leftovers().empty());
}
