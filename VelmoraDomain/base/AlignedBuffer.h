#pragma once

#include <cstddef>
#include <new>

namespace velmora {

// A buffer that starts on a page boundary, for bulk reads and writes: the
// kernel copies whole pages to and from it faster than from an address
// malloc hands out, which sits just past one.
class AlignedBuffer {
public:
    static constexpr std::size_t alignment = 4096;

    explicit AlignedBuffer(std::size_t size)
        : bytes_(static_cast<char*>(::operator new(size, std::align_val_t{alignment}))) {}
    ~AlignedBuffer() { ::operator delete(bytes_, std::align_val_t{alignment}); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    char* data() const { return bytes_; }

private:
    char* bytes_;
};

}  // namespace velmora
