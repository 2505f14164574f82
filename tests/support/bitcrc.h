// The framework's CRC-32 done bit by bit, straight from its definition: reflected,
// polynomial 0xEDB88320, the register started at all ones, no final inversion.
// No code of the system is used, so a fault in the table-driven sums (of the
// system or of the test server) cannot hide behind the same fault here. Header
// only: the test server and the helper programs use it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvtest {

inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

// The register after one more byte: the byte goes in, then eight shifts.
constexpr uint32_t BitCrc32Byte(uint32_t r, uint8_t byte)
{
    r ^= byte;
    for (int k = 0; k < 8; ++k)
        r = (r & 1) ? (r >> 1) ^ kCrc32Polynomial : r >> 1;
    return r;
}

// The sum of n bytes, from the start value `r`.
constexpr uint32_t BitCrc32(const uint8_t* p, size_t n, uint32_t r = kCrc32Start)
{
    for (size_t i = 0; i < n; ++i)
        r = BitCrc32Byte(r, p[i]);
    return r;
}

}  // namespace kvtest
