/*
 * Runs a table of raw names through the sanitizer and compares the results byte for byte, with a
 * fallback for names that leave nothing usable. Each result is also held to general rules: within
 * the byte limit, no slash and no leading dot.
 */
#include <gtest/gtest.h>

#include "VelmoraDomain/send/SendFilename.h"

using namespace velmora;

namespace {

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace

TEST(SendFilename, MakesNamesSafe) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // The 255-byte limit covers stem and extension together: 300 letters plus ".pdf" keep 251 + 4
    // bytes. An ending of 17 bytes is not treated as an extension, so the long name with one is
    // simply cut at 255.
    const std::vector<Case> cases = {
        {"report.final.pdf", "report.final.pdf"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"notes.", "notes"},
        {".profile", "File.profile"},
        {"...", "File"},
        {"", "File"},
        {" . ", "File"},
        {"  spaced name .txt ", "spaced name.txt"},
        {"a/b\\c:d.txt", "a-b-c:d.txt"},
        {"../../etc/passwd", "-..-etc-passwd"},
        {"tab\there\n.txt", "tabhere.txt"},
        {"bell\x07\x7f.txt", "bell.txt"},
        {"next\xc2\x85line.txt", "nextline.txt"},                     // C1 control
        {"photo\xe2\x80\xaegpj.exe", "photogpj.exe"},                  // right-to-left override
        {"caf\xe9.txt", "caf\xef\xbf\xbd.txt"},                        // not UTF-8: U+FFFD
        {"a." + std::string(17, 'x'), "a." + std::string(17, 'x')},    // 17 bytes: no extension
        {"a." + std::string(16, 'x'), "a." + std::string(16, 'x')},
        {std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
        {std::string(300, 'a') + "." + std::string(17, 'x'), std::string(255, 'a')},
        // 200 three-byte characters: 83 of them fit beside ".txt" (249 + 4 bytes).
        {repeated("\xe2\x82\xac", 200) + ".txt", repeated("\xe2\x82\xac", 83) + ".txt"},
        // "e" with a combining accent is one character: never split.
        {repeated("e\xcc\x81", 200) + ".txt", repeated("e\xcc\x81", 83) + ".txt"},
        // One character longer than any name: the fallback, not a hidden name.
        {"a" + repeated("\xcc\x81", 200) + ".png", "File.png"},
    };
    for (const auto& c : cases) {
        const std::string safe = SendFilename::sanitized(c.name, "File");
        EXPECT_EQ(safe, c.expected) << c.name;
        EXPECT_LE(safe.size(), static_cast<std::size_t>(SendFilename::maxBytes)) << c.name;
        EXPECT_EQ(safe.find('/'), std::string::npos) << c.name;
        // front() needs a non-empty string, which holds because even an empty name turns into the
        // fallback.
        EXPECT_NE(safe.front(), '.') << c.name;
    }
    // A name that is only an extension keeps it, and the fallback supplied by the caller becomes
    // the stem.
    EXPECT_EQ(SendFilename::sanitized(".txt", "Text"), "Text.txt");
}
