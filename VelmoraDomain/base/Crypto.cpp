/*
 * Supplies SHA-256, random bytes and the text encodings for both, with OpenSSL doing the
 * cryptography. A hash takes its input through update() calls and ends with a single finish();
 * of() runs that sequence for one text. The PKCE challenge chains of() with the base64url encoder.
 * An OpenSSL failure or a call out of order aborts the process, so callers have no error to
 * handle.
 */
#include "VelmoraDomain/base/Crypto.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace velmora {

namespace {

// Borrows the text's memory without copying, so the text must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string base64UrlEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // This is 4n/3 rounded up, the exact unpadded length: 32 bytes give 43 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t block = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(alphabet[(block >> 18) & 0x3F]);
        out.push_back(alphabet[(block >> 12) & 0x3F]);
        out.push_back(alphabet[(block >> 6) & 0x3F]);
        out.push_back(alphabet[block & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills two characters, the second padded with four zero bits: 0xFF becomes
    // "_w". Two leftover bytes fill three characters.
    if (rest == 1) {
        const std::uint32_t block = std::uint32_t{bytes[i]} << 16;
        out.push_back(alphabet[(block >> 18) & 0x3F]);
        out.push_back(alphabet[(block >> 12) & 0x3F]);
    } else if (rest == 2) {
        const std::uint32_t block = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(alphabet[(block >> 18) & 0x3F]);
        out.push_back(alphabet[(block >> 12) & 0x3F]);
        out.push_back(alphabet[(block >> 6) & 0x3F]);
    }
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    return base64UrlEncode(asBytes(bytes));
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

// Owns the OpenSSL digest and remembers whether it was finished. Copying is deleted because two
// owners would free the same digest.
struct Sha256::Context {
    EVP_MD_CTX* digest = nullptr;
    bool finished = false;

    Context() : digest(EVP_MD_CTX_new()) {
        // Hashing cannot go on without a digest; there is no weaker fallback.
        if (digest == nullptr || EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) != 1) std::abort();
    }
    ~Context() { EVP_MD_CTX_free(digest); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
// The destructor and moves are defined here, where Context is complete; unique_ptr cannot delete
// the incomplete type the header declares.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // Updating a finished or moved-from hash is a programming error.
    if (!context_ || context_->finished) std::abort();
    // Comes after the state check, so even an empty update on a finished hash aborts. An empty
    // span may also hold a null pointer, which is not passed on.
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size()) != 1) std::abort();
}

void Sha256::update(std::string_view bytes) {
    update(asBytes(bytes));
}

Sha256Digest Sha256::finish() {
    if (!context_ || context_->finished) std::abort();
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest, digest.data(), &length) != 1 || length != digest.size()) std::abort();
    // From here on both update() and a second finish() abort.
    context_->finished = true;
    return digest;
}

Sha256Digest Sha256::of(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

Bytes secureRandomBytes(std::size_t count) {
    Bytes bytes(count);
    // RAND_bytes takes its length as an int, so larger requests are filled in chunks of at most
    // INT_MAX. A count of zero skips the loop and returns an empty vector.
    for (std::size_t done = 0; done < count;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        if (RAND_bytes(bytes.data() + done, chunk) != 1) std::abort();
        done += static_cast<std::size_t>(chunk);
    }
    return bytes;
}

std::string s256Challenge(std::string_view verifier) {
    // The 32 raw digest bytes are encoded, not their hex text, which gives 43 characters.
    const Sha256Digest digest = Sha256::of(verifier);
    return base64UrlEncode(std::span<const std::uint8_t>(digest));
}

}  // namespace velmora
