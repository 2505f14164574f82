#include "wire.h"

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
std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}
}  // namespace

uint32_t Crc(const uint8_t* p, size_t n)
{
    static const std::array<uint32_t, 256> table = MakeTable();
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        r = table[(r ^ p[i]) & 0xFF] ^ (r >> 8);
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
