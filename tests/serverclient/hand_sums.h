// The byte sum and the bitwise CRC-32 (all ones start, no final inversion) of the
// wire packets, written straight from their definitions with no code of the
// client, so that a fault on one side cannot hide behind the same fault on the
// other. Little-endian fields go through platform/byteorder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byteorder.h"
#include "support/bitcrc.h"

namespace handsums {

using Bytes = std::vector<uint8_t>;

inline uint32_t BitCrc(const uint8_t* p, size_t n) { return kvtest::BitCrc32(p, n); }
inline uint32_t ByteSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

}  // namespace handsums
