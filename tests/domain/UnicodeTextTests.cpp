/*
 * Checks the text helpers from bytes upward: strict UTF-8 decoding and encoding, character
 * categories, splitting into grapheme clusters, and lowercasing. Inputs are mostly written as
 * escaped bytes so that the exact encoding is visible. Decoding refuses ill-formed text as a
 * whole, while the cluster functions accept it and keep the stray bytes, so the two must not be
 * assumed to agree on bad input.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {
namespace {

TEST(UnicodeText, DecodesStrictUtf8) {
    // One character of each encoded length, from one to four bytes. For C3 A9 the payload bits are
    // 3 and 0x29, giving 3 * 64 + 0x29 = 0xE9.
    const std::optional<std::u32string> decoded = decodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    EXPECT_EQ(encodeUtf8(*decoded), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(decodeUtf8(""), std::u32string());
    // The length is passed because a plain literal would end at the NUL. NUL is an ordinary
    // character here.
    EXPECT_EQ(decodeUtf8(std::string("\0", 1)), std::u32string(1, U'\0'));
    // Neither a surrogate nor a value above U+10FFFF can be encoded, so each is replaced by
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(encodeUtf8(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");

    // Some of these have the right bit pattern but a forbidden value: ED A0 80 works out to 0xD000
    // + 0x800 = 0xD800, and F4 90 80 80 to 0x100000 + 0x10000 = 0x110000. The last shows that a
    // valid start doesn't save the rest.
    const std::vector<std::string> illFormed = {
        "\x80",              // lone continuation byte
        "\xC3",              // truncated
        "\xE2\x82",          // truncated
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong
        "\xF0\x80\x80\xAF",  // overlong
        "\xED\xA0\x80",      // surrogate U+D800
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
        "ok\xC3(",
    };
    for (const std::string& text : illFormed) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(decodeUtf8(text).has_value());
        EXPECT_FALSE(isValidUtf8(text));
    }
    // The highest character of all and the last one before the surrogates: the limits must not
    // refuse their valid neighbours.
    EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF\xED\x9F\xBF"));  // U+10FFFF, U+D7FF
}

TEST(UnicodeText, Categories) {
    struct Case {
        char32_t scalar;
        bool alphanumeric, control, bidiControl, defaultIgnorable, whitespace;
    };
    // Categories overlap, so one can't be inferred from another: U+0085 is both control and
    // whitespace, and variation selector 16 is alphanumeric as a mark yet also ignorable. The
    // bidirectional controls listed are ignorable but not control characters.
    const std::vector<Case> cases = {
        {U'a', true, false, false, false, false},
        {U'\u00E9', true, false, false, false, false},  // é
        {U'\u0663', true, false, false, false, false},  // Arabic-Indic digit three
        {U'\u0301', true, false, false, false, false},  // combining acute accent
        {U'\u2167', true, false, false, false, false},  // Roman numeral eight (Nl)
        {U'_', false, false, false, false, false},
        {U'\U0001F600', false, false, false, false, false},
        {U' ', false, false, false, false, true},
        {U'\u00A0', false, false, false, false, true},
        {U'\u0007', false, true, false, false, false},
        {U'\u0085', false, true, false, false, true},  // NEL
        {U'\u200B', false, false, false, true, false},  // zero-width space
        {U'\u200D', false, false, false, true, false},  // zero-width joiner
        {U'\uFE0F', true, false, false, true, false},   // variation selector 16, a mark
        {U'\u200F', false, false, true, true, false},   // right-to-left mark
        {U'\u202E', false, false, true, true, false},   // right-to-left override
        {U'\u2066', false, false, true, true, false},   // left-to-right isolate
        {U'\u061C', false, false, true, true, false},   // Arabic letter mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.scalar));
        EXPECT_EQ(isAlphanumeric(c.scalar), c.alphanumeric);
        EXPECT_EQ(isControl(c.scalar), c.control);
        EXPECT_EQ(isBidiControl(c.scalar), c.bidiControl);
        EXPECT_EQ(isDefaultIgnorable(c.scalar), c.defaultIgnorable);
        EXPECT_EQ(isWhitespace(c.scalar), c.whitespace);
    }
}

TEST(UnicodeText, GraphemeClusters) {
    const std::string eAcute = "e\xCC\x81";                             // e + combining acute
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";     // thumbs up, skin tone
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
    const std::string coupleTones =
        "\xF0\x9F\xA7\x91\xF0\x9F\x8F\xBB\xE2\x80\x8D\xF0\x9F\xA4\x9D\xE2\x80\x8D\xF0\x9F\xA7\x91\xF0\x9F\x8F\xBF";
    // A flag is a pair of regional indicators. Two flags in a row are four of them, which must
    // split two and two rather than form one cluster.
    const std::string germany = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string france = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // heart + variation selector 16

    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    // CR LF stays together as one cluster. Bytes that aren't valid UTF-8 each form their own
    // cluster, so a truncated E2 82 gives two and the emoji after it stays whole.
    const std::vector<Case> cases = {
        {"", {}},
        {"abc", {"a", "b", "c"}},
        {eAcute + "x", {eAcute, "x"}},
        {thumbs + family, {thumbs, family}},
        {coupleTones, {coupleTones}},
        {germany + france, {germany, france}},
        {heart + "!", {heart, "!"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"a\xFF" + eAcute + "\x80", {"a", "\xFF", eAcute, "\x80"}},
        {"\xE2\x82" + thumbs, {"\xE2", "\x82", thumbs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(graphemeClusters(c.text), c.clusters);
        EXPECT_EQ(graphemeCount(c.text), c.clusters.size());
    }

    // Five clusters, counted as a reader sees them: the first three take 3 + 1 + 8 = 12 bytes.
    // Asking for more than there are returns the whole text.
    const std::string text = eAcute + "x" + thumbs + "y" + family;
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 3), eAcute + "x" + thumbs);
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(droppingLastGrapheme(text), eAcute + "x" + thumbs + "y");
    // Removing the last cluster takes the letter together with its accent, and empty text stays
    // empty.
    EXPECT_EQ(droppingLastGrapheme(eAcute), "");
    EXPECT_EQ(droppingLastGrapheme(""), "");
}

TEST(UnicodeText, LowercasesIndependentlyOfLanguage) {
    // The literals are split because a hex escape takes in every hex digit that follows: the C of
    // COLE would otherwise join \x89.
    EXPECT_EQ(lowercased("\xC3\x89" "COLE.Example"), "\xC3\xA9" "cole.example");
    EXPECT_EQ(lowercased("I"), "i");  // never the dotless i of a Turkish locale
    EXPECT_EQ(lowercased(""), "");
}

}  // namespace
}  // namespace velmora
