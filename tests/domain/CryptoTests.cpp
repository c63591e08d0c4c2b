/*
 * Pins the hashing, encoding and random helpers to published vectors and to properties that hold
 * for any correct implementation. SHA-256 is tested both in one call and as a stream, where
 * update() calls are followed by one finish(), and the two ways must agree.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VelmoraDomain/base/Crypto.h"

namespace velmora {
namespace {

std::string hexOf(const Sha256Digest& digest) {
    return hexEncode(std::span<const std::uint8_t>(digest));
}

// The challenge is the SHA-256 of the verifier's characters in unpadded base64url, so the 32
// digest bytes become 43 characters.
TEST(Crypto, S256ChallengeMatchesRfc7636) {
    EXPECT_EQ(s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Crypto, Base64UrlWithoutPadding) {
    // RFC 4648 section 10, padding removed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
        // Bytes that standard base64 writes with "+" and "/".
        {"\xFB\xFF\xBF", "-_-_"}, {"\xFF", "_w"}, {"\xFB\xF0", "-_A"},
    };
    // For example, FB FF BF splits into the six-bit values 62, 63, 62, 63, which the URL alphabet
    // writes as "-_-_".
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(base64UrlEncode(input), expected);
    }
    // The leading zero byte shows that the length comes from the span and not from a terminator.
    // In hex it must keep both digits.
    const std::vector<std::uint8_t> bytes = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(base64UrlEncode(std::span<const std::uint8_t>(bytes)), "AA-g_w");
    EXPECT_EQ(hexEncode(bytes), "000fa0ff");
}

TEST(Crypto, Sha256KnownVectors) {
    // The 56-byte input leaves no room in its 64-byte block for the padding and length, so it
    // forces a second block.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(hexOf(Sha256::of(input)), expected);

        // Fed in uneven pieces (including empty ones), the stream gives the same digest.
        Sha256 stream;
        std::size_t offset = 0;
        // Pieces run 0, 3, 24, 171, 1200, 205 and so on, which puts the cuts at varying places
        // within the 64-byte blocks. substr shortens the last piece to what is left.
        for (std::size_t piece = 0; offset < input.size(); piece = (piece * 7 + 3) % 4099) {
            const std::string_view part = std::string_view(input).substr(offset, piece);
            stream.update(part);
            offset += part.size();
        }
        stream.update(std::string_view());
        EXPECT_EQ(hexOf(stream.finish()), expected);
    }
}

// Moves the state halfway through a message, once by construction and once by assignment. The
// result must be the digest of "abc", so the bytes already fed in have to travel along.
TEST(Crypto, Sha256SurvivesMove) {
    Sha256 first;
    first.update("a");
    Sha256 second(std::move(first));
    second.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("bc"), 2));
    Sha256 third;
    third = std::move(second);
    EXPECT_EQ(hexOf(third.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, SecureRandomBytesHaveTheAskedLength) {
    EXPECT_TRUE(secureRandomBytes(0).empty());
    const Bytes first = secureRandomBytes(32);
    const Bytes second = secureRandomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Two equal draws of 256 random bits are so unlikely that equality means the source is broken.
    EXPECT_NE(first, second);
    EXPECT_EQ(base64UrlEncode(std::span<const std::uint8_t>(first)).size(), 43u);
}

}  // namespace
}  // namespace velmora
