#include "wire.h"
#include "support/bitcrc.h"

#include <array>

namespace kvpeer {

uint32_t ByteSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

namespace {
// Eight tables: t[0] the byte-wise one, t[k] the effect of a byte followed by k
// zero bytes, so that eight bytes are taken in one step (the file blocks are
// large, and the stand-in's time counts in the download figures).
using Tables = std::array<std::array<uint32_t, 256>, 8>;
Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[0][i] = kvtest::BitCrc32Byte(0, uint8_t(i));
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    return t;
}
}  // namespace

uint32_t Crc(const uint8_t* p, size_t n)
{
    static const Tables t = MakeTables();
    uint32_t r = 0xFFFFFFFFu;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = r ^ LoadLE32(p), hi = LoadLE32(p + 4);
        r = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
            t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n, ++p)
        r = t[0][(r ^ *p) & 0xFF] ^ (r >> 8);
    return r;
}

uint32_t PaddedLength(uint32_t s)
{
    if (s >= 1 && s <= 1460)
        return 1461;
    if (s >= 2921 && s <= 3760)
        return 3761;
    if (s >= 4381 && s <= 5840)
        return 5841;
    if (s >= 7301 && s <= 8140)
        return 8141;
    return s;
}

void Seal(uint8_t* packet, uint32_t end)
{
    const uint32_t n = end > 8 ? end - 8 : 0;
    StoreLE32(packet + kOffSum, ByteSum(packet + 8, n));
    StoreLE32(packet + kOffCrc, Crc(packet + 8, n));
}

}  // namespace kvpeer
