/*
 * Computes a reflected 32-bit CRC, the same 32-bit table run on a 64-bit register, a
 * most-significant-bit-first 64-bit CRC and a byte sum, with every table built at compile time.
 * Each routine runs whole eight-byte words through the slicing tables and finishes the tail one
 * byte at a time. The streaming forms keep their register in caller-held state that startAnew
 * replaces with all ones, and UpdateFileChecksums feeds each word to all three sums in one pass.
 */
#include "base/checksum.h"

#include <array>
#include <bit>

// All three CRCs run eight bytes at a time through eight tables ("slicing"): table k
// holds the effect of a byte followed by k zero bytes, so eight lookups replace eight
// byte steps. Table 0 of each family is the plain byte table.

namespace {

using Table32 = std::array<std::array<uint32_t, 256>, 8>;
using Table64 = std::array<std::array<uint64_t, 256>, 8>;

constexpr Table32 MakeCrc32Tables()
{
    Table32 t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // Table k is table k-1 carried over one more zero byte: its low byte is looked up again and
    // the rest shifted down.
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Crc32x64: the Crc32 byte table with each value in both register halves.
constexpr Table64 MakeCrc32x64Tables(const Table32& t32)
{
    Table64 t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[0][i] = (uint64_t(t32[0][i]) << 32) | t32[0][i];
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Crc64: most significant bit first.
constexpr Table64 MakeCrc64Tables()
{
    constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
    Table64 t{};
    for (uint64_t i = 0; i < 256; ++i) {
        // The byte enters at the top and the register shifts left, the polynomial XORed in when
        // the top bit falls out.
        uint64_t c = i << 56;
        for (int k = 0; k < 8; ++k)
            c = (c >> 63) ? (c << 1) ^ kPoly : c << 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr Table32 kCrc32 = MakeCrc32Tables();
constexpr Table64 kCrc32x64 = MakeCrc32x64Tables(kCrc32);
constexpr Table64 kCrc64 = MakeCrc64Tables();

inline uint64_t LoadLE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    // memcpy reads an unaligned word; the swap gives the same value on either byte order.
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline uint64_t LoadBE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

inline uint32_t Step32(uint32_t reg, uint8_t b) { return (reg >> 8) ^ kCrc32[0][(reg ^ b) & 0xFF]; }
inline uint64_t Step32x64(uint64_t reg, uint8_t b) { return (reg >> 8) ^ kCrc32x64[0][(reg ^ b) & 0xFF]; }
inline uint64_t Step64(uint64_t reg, uint8_t b) { return (reg << 8) ^ kCrc64[0][(reg >> 56) ^ b]; }

inline uint32_t Slice32(uint32_t reg, const uint8_t* p)
{
    uint64_t v = LoadLE64(p);
    // The register covers only the first four bytes; the first byte has seven bytes after it and
    // takes table 7, the last takes table 0.
    uint32_t lo = reg ^ uint32_t(v);
    uint32_t hi = uint32_t(v >> 32);
    return kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^
           kCrc32[4][lo >> 24] ^ kCrc32[3][hi & 0xFF] ^ kCrc32[2][(hi >> 8) & 0xFF] ^
           kCrc32[1][(hi >> 16) & 0xFF] ^ kCrc32[0][hi >> 24];
}

inline uint64_t Slice32x64(uint64_t reg, uint64_t v)
{
    reg ^= v;
    return kCrc32x64[7][reg & 0xFF] ^ kCrc32x64[6][(reg >> 8) & 0xFF] ^
           kCrc32x64[5][(reg >> 16) & 0xFF] ^ kCrc32x64[4][(reg >> 24) & 0xFF] ^
           kCrc32x64[3][(reg >> 32) & 0xFF] ^ kCrc32x64[2][(reg >> 40) & 0xFF] ^
           kCrc32x64[1][(reg >> 48) & 0xFF] ^ kCrc32x64[0][reg >> 56];
}

// v holds the eight bytes in reading order, first byte in the top bits.
inline uint64_t Slice64(uint64_t reg, uint64_t v)
{
    // The first byte sits in the top bits, so reg >> 56 takes table 7.
    reg ^= v;
    return kCrc64[7][reg >> 56] ^ kCrc64[6][(reg >> 48) & 0xFF] ^ kCrc64[5][(reg >> 40) & 0xFF] ^
           kCrc64[4][(reg >> 32) & 0xFF] ^ kCrc64[3][(reg >> 24) & 0xFF] ^
           kCrc64[2][(reg >> 16) & 0xFF] ^ kCrc64[1][(reg >> 8) & 0xFF] ^ kCrc64[0][reg & 0xFF];
}

// Sum of the eight bytes of v (at most 2040).
inline uint32_t ByteSum8(uint64_t v)
{
    constexpr uint64_t kMask = 0x00FF00FF00FF00FFull;
    // Adjacent bytes are added into four 16-bit lanes (each at most 510); the multiplication adds
    // all four lanes into the top 16 bits. For eight 0xFF bytes each lane holds 510 and the result
    // is 2040.
    uint64_t pairs = (v & kMask) + ((v >> 8) & kMask);
    return uint32_t((pairs * 0x0001000100010001ull) >> 48);
}

}  // namespace

uint32_t Crc32Update(uint32_t reg, const void* buffer, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (; length >= 8; p += 8, length -= 8)
        reg = Slice32(reg, p);
    for (; length > 0; --length)
        reg = Step32(reg, *p++);
    return reg;
}

// Starts from all ones and returns the register without a final inversion.
uint32_t Crc32(const void* buffer, size_t length) { return Crc32Update(0xFFFFFFFFu, buffer, length); }

uint64_t Crc32x64(const void* buffer, size_t length, uint64_t& state, bool startAnew)
{
    // With startAnew the old state is ignored; the register is written back so the next call
    // continues the same stream.
    uint64_t reg = startAnew ? ~uint64_t(0) : state;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (; length >= 8; p += 8, length -= 8)
        reg = Slice32x64(reg, LoadLE64(p));
    for (; length > 0; --length)
        reg = Step32x64(reg, *p++);
    state = reg;
    return reg;
}

uint64_t Crc64(const void* buffer, size_t length, uint64_t& state, bool startAnew)
{
    uint64_t reg = startAnew ? ~uint64_t(0) : state;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (; length >= 8; p += 8, length -= 8)
        reg = Slice64(reg, LoadBE64(p));
    for (; length > 0; --length)
        reg = Step64(reg, *p++);
    state = reg;
    return reg;
}

void UpdateFileChecksums(const void* buffer, size_t length, uint64_t& crc32x64State,
                         uint64_t& crc64State, uint32_t& byteSumState, bool startAnew)
{
    uint64_t a = startAnew ? ~uint64_t(0) : crc32x64State;
    uint64_t b = startAnew ? ~uint64_t(0) : crc64State;
    // The byte sum is an unsigned 32-bit total and wraps modulo 2^32.
    uint32_t sum = startAnew ? 0 : byteSumState;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (; length >= 8; p += 8, length -= 8) {
        uint64_t v = LoadLE64(p);  // each byte is read once for all three sums
        a = Slice32x64(a, v);
        // Swapping the little-endian word puts the first byte in the top bits, as Slice64 needs.
        b = Slice64(b, __builtin_bswap64(v));
        sum += ByteSum8(v);
    }
    for (; length > 0; --length) {
        uint8_t c = *p++;
        a = Step32x64(a, c);
        b = Step64(b, c);
        sum += c;
    }
    crc32x64State = a;
    crc64State = b;
    byteSumState = sum;
}

// Points to the 256 entries of the Crc64 byte table, which live for the whole program.
const uint64_t* GetCrc64Table() { return kCrc64[0].data(); }
