/*
 * Computes the two 64-bit checksums, the byte sum and the 49-byte file identity, and turns Unix
 * times into Windows file times. Each table is built once, on the first call of its checksum
 * function.
 */
#include "filesums.h"

#include "support/bitcrc.h"
#include "wire.h"

namespace kvpeer {

namespace {

std::array<uint32_t, 256> Crc32Table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = kvtest::BitCrc32Byte(0, uint8_t(i));
    return t;
}

std::array<uint64_t, 256> Crc64Table()
{
    constexpr uint64_t poly = 0x42F0E1EBA9EA3693ull;
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t r = i << 56;
        for (int k = 0; k < 8; ++k)
            r = (r & (uint64_t(1) << 63)) ? (r << 1) ^ poly : r << 1;
        t[i] = r;
    }
    return t;
}

}  // namespace

uint64_t Crc32x64(const uint8_t* p, size_t n, uint64_t r)
{
    static const std::array<uint32_t, 256> table = Crc32Table();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t t = table[(p[i] ^ r) & 0xFF];
        // The 32-bit table entry is repeated in both halves of the 64-bit value.
        r = (r >> 8) ^ (t << 32 | t);
    }
    return r;
}

uint64_t Crc64(const uint8_t* p, size_t n, uint64_t r)
{
    static const std::array<uint64_t, 256> table = Crc64Table();
    for (size_t i = 0; i < n; ++i)
        r = (r << 8) ^ table[(p[i] ^ (r >> 56)) & 0xFF];
    return r;
}

Ident MakeIdent(const uint8_t* p, size_t n, uint64_t creation, uint64_t lastAccess, uint64_t lastWrite)
{
    Ident id{};
    StoreLE64(&id[kIdCrc64_1], Crc32x64(p, n));
    StoreLE64(&id[kIdCrc64_2], Crc64(p, n));
    StoreLE32(&id[kIdByteSumme], ByteSum(p, n));
    // The size field is 32 bits, so contents of 4 GiB or more wrap.
    StoreLE32(&id[kIdSize], uint32_t(n));
    StoreLE64(&id[kIdCreation], creation);
    StoreLE64(&id[kIdLastAccess], lastAccess);
    StoreLE64(&id[kIdLastWrite], lastWrite);
    id[kIdIdentMB] = 0;
    return id;
}

uint64_t FileTimeOf(int64_t sec, long nsec)
{
    constexpr int64_t k1601To1970 = 11644473600;
    // Adds the seconds from 1601 to 1970, then scales to 100 ns units; e.g. 0 s and 0 ns give
    // 116444736000000000.
    return uint64_t(sec + k1601To1970) * 10000000u + uint64_t(nsec / 100);
}

}  // namespace kvpeer
