#include <gtest/gtest.h>

#include <string>

#include "VelmoraDomain/base/UnicodeText.h"
#include "VelmoraDomain/web/WebDownload.h"

using namespace velmora;
using namespace std::string_literals;

namespace {

std::string times(std::size_t count, const std::string& unit) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

struct AttachmentCase {
    std::optional<std::string> header;
    bool attachment;
};

void PrintTo(const AttachmentCase& c, std::ostream* out) { *out << testing::PrintToString(c.header); }

class WebDownloadIsAttachment : public testing::TestWithParam<AttachmentCase> {};

TEST_P(WebDownloadIsAttachment, ReadsOnlyTheFirstToken) {
    const auto& c = GetParam();
    const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
    EXPECT_EQ(WebDownload::isAttachment(header), c.attachment) << c.header.value_or("<none>");
}

INSTANTIATE_TEST_SUITE_P(
    WebDownload, WebDownloadIsAttachment,
    testing::Values(AttachmentCase{"attachment", true}, AttachmentCase{"ATTACHMENT", true},
                    AttachmentCase{"Attachment; filename=\"a.pdf\"", true},
                    AttachmentCase{"  attachment\t ;filename=a", true}, AttachmentCase{"\tattachment", true},
                    AttachmentCase{"\xC2\xA0" "attachment", true}, AttachmentCase{";attachment", true},
                    AttachmentCase{";;attachment", true}, AttachmentCase{"inline", false},
                    AttachmentCase{"inline; filename=attachment", false}, AttachmentCase{" ;attachment", false},
                    AttachmentCase{"attachments", false}, AttachmentCase{"attach ment", false},
                    AttachmentCase{"form-data; name=attachment", false}, AttachmentCase{"", false},
                    AttachmentCase{";", false}, AttachmentCase{std::nullopt, false}));

struct NameCase {
    std::optional<std::string> suggested;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << testing::PrintToString(c.suggested); }

class WebDownloadFilename : public testing::TestWithParam<NameCase> {};

TEST_P(WebDownloadFilename, GivesASafeName) {
    const auto& c = GetParam();
    const auto suggested = c.suggested ? std::optional<std::string_view>(*c.suggested) : std::nullopt;
    EXPECT_EQ(WebDownload::filename(suggested), c.expected) << c.suggested.value_or("<none>");
}

INSTANTIATE_TEST_SUITE_P(
    WebDownload, WebDownloadFilename,
    testing::Values(
        NameCase{"report.pdf", "report.pdf"},
        NameCase{"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.pdf", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.pdf"},
        // Only the last path part survives.
        NameCase{"a/b\\c:report.pdf", "report.pdf"}, NameCase{"../../etc/passwd", "passwd"},
        NameCase{"C:\\Users\\me\\doc.txt", "doc.txt"}, NameCase{"folder/", "folder"},
        NameCase{"/..", "download"}, NameCase{"a/.", "download"},
        // Nothing usable left.
        NameCase{std::nullopt, "download"}, NameCase{"", "download"}, NameCase{"...", "download"},
        NameCase{"   ", "download"}, NameCase{"/\\:", "download"}, NameCase{"\t\n", "download"},
        // Hidden-file names lose their leading dots.
        NameCase{".bashrc", "bashrc"}, NameCase{"..hidden.txt", "hidden.txt"}, NameCase{" .x ", "x"},
        // Controls (C0, DEL, C1, NUL) and bidi controls go; the name stays one name.
        NameCase{"a\tb\nc\x7f\xC2\x85" "d.txt", "abcd.txt"}, NameCase{"a\0b.txt"s, "ab.txt"},
        NameCase{"photo\xE2\x80\xAEgpj.exe", "photogpj.exe"},
        // Space separators are trimmed, inner ones kept; ill-formed bytes shown as U+FFFD.
        NameCase{"\xC2\xA0 my file.txt \xE2\x80\x83", "my file.txt"},
        NameCase{"a\xFF" "b.txt", "a\xEF\xBF\xBD" "b.txt"}));

TEST(WebDownload, FilenameKeepsTwoHundredBytesAndCutsBeyond) {
    const std::string exact = std::string(196, 'a') + ".pdf";
    EXPECT_EQ(WebDownload::filename(exact), exact);
    EXPECT_EQ(WebDownload::filename(std::string(197, 'a') + ".pdf"), std::string(196, 'a') + ".pdf");
    EXPECT_EQ(WebDownload::filename(std::string(250, 'a')), std::string(200, 'a'));
}

TEST(WebDownload, FilenameKeepsOnlyAShortExtension) {
    EXPECT_EQ(WebDownload::filename(std::string(250, 'a') + "." + std::string(20, 'e')),
              std::string(179, 'a') + "." + std::string(20, 'e'));
    // 21 bytes is no extension: it goes, and the rest is cut to 200 bytes.
    EXPECT_EQ(WebDownload::filename(std::string(250, 'a') + "." + std::string(21, 'e')), std::string(200, 'a'));
    // Short names keep a long extension untouched.
    EXPECT_EQ(WebDownload::filename("a." + std::string(40, 'e')), "a." + std::string(40, 'e'));
    // A name that ends with "." has no extension.
    EXPECT_EQ(WebDownload::filename(std::string(250, 'a') + "."), std::string(200, 'a'));
    EXPECT_EQ(WebDownload::filename(std::string(150, 'a') + "." + std::string(100, 'b') + ".gz"),
              std::string(150, 'a') + "." + std::string(46, 'b') + ".gz");
}

TEST(WebDownload, FilenameCutsOnlyBetweenWholeCharacters) {
    // Two-byte letters: 300 bytes of base, 196 left beside ".txt".
    const std::string accented = WebDownload::filename(times(150, "\xC3\xA9") + ".txt");
    EXPECT_EQ(accented, times(98, "\xC3\xA9") + ".txt");

    // A letter with a combining accent is one character of three bytes:
    // 195 bytes fit beside ".txt", 65 whole characters.
    const std::string combining = WebDownload::filename(times(100, "e\xCC\x81") + ".txt");
    EXPECT_EQ(combining, times(65, "e\xCC\x81") + ".txt");

    // A family emoji is one character of 18 bytes; cutting by scalars would
    // leave a broken sequence.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string emoji = WebDownload::filename(times(12, family) + ".png");
    EXPECT_EQ(emoji, times(10, family) + ".png");
    EXPECT_EQ(graphemeCount(emoji), 14u);
}

TEST(WebDownload, FilenameNeverBecomesAHiddenFileWhenOneCharacterIsTooLong) {
    // One character of 301 bytes: nothing of the base fits.
    EXPECT_EQ(WebDownload::filename("a" + times(150, "\xCC\x81") + ".pdf"), "download.pdf");
    EXPECT_EQ(WebDownload::filename("a" + times(150, "\xCC\x81")), "download");
}

}  // namespace
