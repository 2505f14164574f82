// Little-endian fields, the byte sum and the bitwise CRC-32 (all ones start, no
// final inversion) of the wire packets, written straight from their definitions
// with no code of the client, so that a fault on one side cannot hide behind the
// same fault on the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace handsums {

using Bytes = std::vector<uint8_t>;

inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void SetLe32(uint8_t* p, uint32_t v)
{
    const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(p, le, sizeof le);
}

inline uint32_t BitCrc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
    }
    return c;
}
inline uint32_t ByteSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

}  // namespace handsums
