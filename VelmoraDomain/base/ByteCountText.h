#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// A file size as people read it in file managers: decimal units (1 KB is
// 1000 bytes), whole kilobytes, one decimal for megabytes, two from
// gigabytes up, trailing zeros dropped. 64 MiB reads "67.1 MB"; 0 reads
// "Zero KB".
std::string byteCountText(std::int64_t bytes);

}  // namespace velmora
