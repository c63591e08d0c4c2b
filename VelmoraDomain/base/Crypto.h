#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using Bytes = std::vector<std::uint8_t>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Base64 with the URL alphabet ("-", "_") and no "=" padding.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);
std::string base64UrlEncode(std::string_view bytes);

// Lower-case hexadecimal.
std::string hexEncode(std::span<const std::uint8_t> bytes);

// Streaming SHA-256 on OpenSSL's EVP interface.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // Ends the hash; the object may not be updated afterwards.
    Sha256Digest finish();

    static Sha256Digest of(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Cryptographically secure random bytes; aborts the process when the source
// fails rather than hand out weak bytes.
Bytes secureRandomBytes(std::size_t count);

// base64url(SHA-256(UTF-8 of verifier)): the S256 PKCE challenge.
std::string s256Challenge(std::string_view verifier);

}  // namespace velmora
