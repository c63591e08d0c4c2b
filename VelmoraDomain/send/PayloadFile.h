#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora {

// An item's payload, opened once for its upload. The descriptor that was
// measured is the one the bytes are streamed from, so a file swapped in at
// the path meanwhile is never sent. Move-only; closes on destruction.
class PayloadFile {
public:
    // Opens a regular file for reading without following a final symbolic
    // link and reads its size from the open descriptor; nothing for anything
    // else or any error.
    static std::optional<PayloadFile> open(const std::filesystem::path& file);

    ~PayloadFile();
    PayloadFile(PayloadFile&& other) noexcept;
    PayloadFile& operator=(PayloadFile&& other) noexcept;
    PayloadFile(const PayloadFile&) = delete;
    PayloadFile& operator=(const PayloadFile&) = delete;

    int descriptor() const { return descriptor_; }
    // The size when the file was opened.
    std::int64_t sizeBytes() const { return sizeBytes_; }

private:
    PayloadFile(int descriptor, std::int64_t sizeBytes) : descriptor_(descriptor), sizeBytes_(sizeBytes) {}

    int descriptor_ = -1;
    std::int64_t sizeBytes_ = 0;
};

}  // namespace velmora
