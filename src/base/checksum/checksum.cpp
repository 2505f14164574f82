#include "base/checksum/checksum.h"

#include <array>
#include <bit>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/file.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KV_HAVE_CLMUL 1
#endif

// The 64-bit sums run sixteen bytes at a time through sixteen tables ("slicing"):
// table k holds the effect of a byte followed by k zero bytes, so sixteen independent
// lookups replace sixteen dependent byte steps. Table 0 of each family is the plain
// byte table. Crc32 is the complement of zlib's CRC-32 (same table, same start, but no
// final inversion): long buffers are folded by carry-less multiplication where the
// processor has it, the rest runs on zlib's code.

namespace {

using Table32 = std::array<uint32_t, 256>;
using Table64 = std::array<std::array<uint64_t, 256>, 16>;

constexpr Table32 MakeCrc32Table()
{
    Table32 t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

// Crc32x64: the Crc32 byte table with each value in both register halves.
constexpr Table64 MakeCrc32x64Tables(const Table32& t32)
{
    Table64 t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[0][i] = (uint64_t(t32[i]) << 32) | t32[i];
    for (int k = 1; k < 16; ++k)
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
        uint64_t c = i << 56;
        for (int k = 0; k < 8; ++k)
            c = (c >> 63) ? (c << 1) ^ kPoly : c << 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 16; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr Table32 kCrc32 = MakeCrc32Table();

// Short buffers: table k holds the effect of a byte followed by k zero bytes.
using Tables32 = std::array<Table32, 16>;
constexpr Tables32 MakeCrc32ShortTables(const Table32& t32)
{
    Tables32 t{};
    t[0] = t32;
    for (int k = 1; k < 16; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t32[t[k - 1][i] & 0xFF];
    return t;
}
constexpr Tables32 kCrc32Short = MakeCrc32ShortTables(kCrc32);
constexpr Table64 kCrc32x64 = MakeCrc32x64Tables(kCrc32);
constexpr Table64 kCrc64 = MakeCrc64Tables();

inline uint64_t LoadLE64Word(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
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

inline uint64_t Step32x64(uint64_t reg, uint8_t b) { return (reg >> 8) ^ kCrc32x64[0][(reg ^ b) & 0xFF]; }
inline uint64_t Step64(uint64_t reg, uint8_t b) { return (reg << 8) ^ kCrc64[0][(reg >> 56) ^ b]; }

// Eight bytes (little-endian in v) followed by `after` more bytes: tables after+7 .. after.
inline uint64_t Eight32x64(uint64_t v, int after)
{
    const auto& t = kCrc32x64;
    return t[after + 7][v & 0xFF] ^ t[after + 6][(v >> 8) & 0xFF] ^ t[after + 5][(v >> 16) & 0xFF] ^
           t[after + 4][(v >> 24) & 0xFF] ^ t[after + 3][(v >> 32) & 0xFF] ^ t[after + 2][(v >> 40) & 0xFF] ^
           t[after + 1][(v >> 48) & 0xFF] ^ t[after][v >> 56];
}

// Eight bytes in memory order followed by `after` more bytes, indexed straight from
// memory.
inline uint64_t Eight32x64Bytes(const uint8_t* q, int after)
{
    const auto& t = kCrc32x64;
    return t[after + 7][q[0]] ^ t[after + 6][q[1]] ^ t[after + 5][q[2]] ^ t[after + 4][q[3]] ^ t[after + 3][q[4]] ^
           t[after + 2][q[5]] ^ t[after + 1][q[6]] ^ t[after][q[7]];
}

inline uint64_t Eight64Bytes(const uint8_t* q, int after)
{
    const auto& t = kCrc64;
    return t[after + 7][q[0]] ^ t[after + 6][q[1]] ^ t[after + 5][q[2]] ^ t[after + 4][q[3]] ^ t[after + 3][q[4]] ^
           t[after + 2][q[5]] ^ t[after + 1][q[6]] ^ t[after][q[7]];
}

// The register's bytes in reading order, for indexing from memory.
inline void StoreLE64Word(uint8_t* q, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(q, &v, 8);
}

// The same for Crc64, v holding the bytes in reading order, first byte in the top bits.
inline uint64_t Eight64(uint64_t v, int after)
{
    const auto& t = kCrc64;
    return t[after + 7][v >> 56] ^ t[after + 6][(v >> 48) & 0xFF] ^ t[after + 5][(v >> 40) & 0xFF] ^
           t[after + 4][(v >> 32) & 0xFF] ^ t[after + 3][(v >> 24) & 0xFF] ^ t[after + 2][(v >> 16) & 0xFF] ^
           t[after + 1][(v >> 8) & 0xFF] ^ t[after][v & 0xFF];
}

// Sum of the eight bytes of v (at most 2040).
inline uint32_t ByteSum8(uint64_t v)
{
    constexpr uint64_t kMask = 0x00FF00FF00FF00FFull;
    uint64_t pairs = (v & kMask) + ((v >> 8) & kMask);
    return uint32_t((pairs * 0x0001000100010001ull) >> 48);
}

// x^n modulo the Crc64 polynomial (the x^64 term implied).
constexpr uint64_t Crc64XPow(int n)
{
    uint64_t r = 1;
    for (int i = 0; i < n; ++i)
        r = (r >> 63) ? (r << 1) ^ 0x42F0E1EBA9EA3693ull : r << 1;
    return r;
}

// Which Crc32 and Crc64 code runs: carry-less multiplication where the processor has it
// (checked once), else the tables; tests force the tables.
bool g_forceTables = false;
bool g_forceNarrow = false;

#if defined(KV_HAVE_CLMUL)

bool CpuHasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}

// 128 bits folded forward over `distance` bits: the high half times
// x^(distance + 64), the low half times x^distance, both modulo the polynomial.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

// Sixteen bytes as a 128-bit polynomial, the first byte highest; with kSum their
// byte sum is added to *sum (two 64-bit halves).
template <bool kSum>
__attribute__((target("pclmul,ssse3"))) inline __m128i Load128(const uint8_t* p, __m128i* sum)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (kSum)
        *sum = _mm_add_epi64(*sum, _mm_sad_epu8(raw, _mm_setzero_si128()));
    return _mm_shuffle_epi8(raw, reverse);
}

// Crc64 over the first length & ~15 bytes (at least 128): eight 16-byte lanes
// folded forward 128 bytes at a time, the lanes folded into one, and its 16
// bytes run through the table from a zero register (which multiplies by x^64
// and reduces). The register enters as the first eight message bytes' XOR.
// With kSum the byte sum of those bytes is added to *byteSum on the way.
template <bool kSum>
__attribute__((target("pclmul,ssse3"))) uint64_t Crc64Folded(uint64_t reg, const uint8_t*& p, size_t& length,
                                                             uint32_t* byteSum)
{
    static constexpr uint64_t k1024lo = Crc64XPow(1024), k1024hi = Crc64XPow(1024 + 64);
    static constexpr uint64_t k128lo = Crc64XPow(128), k128hi = Crc64XPow(128 + 64);
    const __m128i k1024 = _mm_set_epi64x(static_cast<long long>(k1024hi), static_cast<long long>(k1024lo));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k128hi), static_cast<long long>(k128lo));
    __m128i sum = _mm_setzero_si128();
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = Load128<kSum>(p + 16 * i, &sum);
    x[0] = _mm_xor_si128(x[0], _mm_set_epi64x(static_cast<long long>(reg), 0));
    p += 128;
    length -= 128;
    for (; length >= 128; p += 128, length -= 128)
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_xor_si128(Fold(x[i], k1024), Load128<kSum>(p + 16 * i, &sum));
    __m128i acc = x[0];
    for (int i = 1; i < 8; ++i)
        acc = _mm_xor_si128(Fold(acc, k128), x[i]);
    for (; length >= 16; p += 16, length -= 16)
        acc = _mm_xor_si128(Fold(acc, k128), Load128<kSum>(p, &sum));
    if constexpr (kSum) {
        alignas(16) uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sum);
        *byteSum += static_cast<uint32_t>(halves[0] + halves[1]);
    }
    alignas(16) uint8_t bytes[16];
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(acc, reverse));
    uint64_t r = 0;
    for (uint8_t b : bytes)
        r = Step64(r, b);
    return r;
}

// x^n modulo the CRC-32 polynomial (0x04C11DB7, most significant bit first),
// bit-reversed and moved up one place: the form in which the reflected folding
// multiplies (a reflected product comes out one place low).
constexpr uint64_t Crc32FoldConstant(int n)
{
    uint32_t r = 1;
    for (int i = 0; i < n; ++i)
        r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0u);
    uint32_t reversed = 0;
    for (int i = 0; i < 32; ++i)
        if (r & (1u << i))
            reversed |= 1u << (31 - i);
    return uint64_t(reversed) << 1;
}
static_assert(Crc32FoldConstant(128 + 32) == 0x1751997D0ull && Crc32FoldConstant(128 - 32) == 0x0CCAA009Eull);

// The register after a folded lane: its 16 bytes through the table from a zero
// register.
__attribute__((target("pclmul,ssse3"))) uint32_t Crc32OfLane(__m128i acc)
{
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), acc);
    uint32_t r = 0;
    for (uint8_t b : bytes)
        r = (r >> 8) ^ kCrc32[(r ^ b) & 0xFF];
    return r;
}

// Crc32 over the first length & ~15 bytes (at least 128). The bytes stay in
// memory order (the polynomial is reflected): eight 16-byte lanes folded forward
// 128 bytes at a time, the lanes folded into one, and its 16 bytes run through the
// table from a zero register. A lane's first eight bytes are its high half, folded
// over the distance plus 32 bits, its last eight over the distance minus 32. The
// register enters as the first four message bytes' XOR.
__attribute__((target("pclmul,ssse3"))) uint32_t Crc32Folded(uint32_t reg, const uint8_t*& p, size_t& length)
{
    const __m128i k1024 = _mm_set_epi64x(static_cast<long long>(Crc32FoldConstant(1024 - 32)),
                                         static_cast<long long>(Crc32FoldConstant(1024 + 32)));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(Crc32FoldConstant(128 - 32)),
                                        static_cast<long long>(Crc32FoldConstant(128 + 32)));
    const auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(reg)));
    p += 128;
    length -= 128;
    for (; length >= 128; p += 128, length -= 128)
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_xor_si128(Fold(x[i], k1024), load(p + 16 * i));
    __m128i acc = x[0];
    for (int i = 1; i < 8; ++i)
        acc = _mm_xor_si128(Fold(acc, k128), x[i]);
    for (; length >= 16; p += 16, length -= 16)
        acc = _mm_xor_si128(Fold(acc, k128), load(p));
    return Crc32OfLane(acc);
}

// Crc32Folded for 32 to 255 bytes (a stored record): one lane
// folded forward 16 bytes at a time; the same result as the tables.
__attribute__((target("pclmul,ssse3"))) uint32_t Crc32FoldedShort(uint32_t reg, const uint8_t*& p, size_t& length)
{
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(Crc32FoldConstant(128 - 32)),
                                        static_cast<long long>(Crc32FoldConstant(128 + 32)));
    const auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i acc = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    p += 16;
    length -= 16;
    for (; length >= 16; p += 16, length -= 16)
        acc = _mm_xor_si128(Fold(acc, k128), load(p));
    return Crc32OfLane(acc);
}

#endif

bool UseClmul()
{
#if defined(KV_HAVE_CLMUL)
    return !g_forceTables && CpuHasClmul();
#else
    return false;
#endif
}

// The Crc64 register carried over the buffer by the tables.
uint64_t Crc64Tables(uint64_t reg, const uint8_t* p, size_t length)
{
    for (; length >= 16; p += 16, length -= 16) {
        uint8_t q[8];
        StoreLE64Word(q, __builtin_bswap64(reg) ^ LoadLE64Word(p));
        reg = Eight64Bytes(q, 8) ^ Eight64Bytes(p + 8, 0);
    }
    for (; length > 0; --length)
        reg = Step64(reg, *p++);
    return reg;
}

// Crc32x64 runs three stretches of kLane bytes side by side (three independent
// chains of table look-ups instead of one); the first starts from the register,
// the others from zero, and they are joined by advancing a register over kLane
// zero bytes, a linear map kept as eight byte tables.
constexpr size_t kLane = 1024;

// A linear map on 64 bits given by the images of its basis bits, as byte tables.
void ByteTables(uint64_t (&t)[8][256], const uint64_t* images)
{
    for (int k = 0; k < 8; ++k)
        for (int v = 0; v < 256; ++v) {
            uint64_t r = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (v & (1 << bit))
                    r ^= images[8 * k + bit];
            t[k][v] = r;
        }
}

inline uint64_t ApplyTables(const uint64_t (&t)[8][256], uint64_t x)
{
    uint64_t r = 0;
    for (int k = 0; k < 8; ++k)
        r ^= t[k][(x >> (8 * k)) & 0xFF];
    return r;
}

struct AdvanceTables {
    uint64_t t[8][256];
};

const AdvanceTables& LaneAdvance()
{
    static const AdvanceTables tables = [] {
        AdvanceTables a{};
        uint64_t basis[64];
        for (int j = 0; j < 64; ++j) {
            uint64_t r = uint64_t(1) << j;
            for (size_t k = 0; k < kLane; ++k)
                r = Step32x64(r, 0);
            basis[j] = r;
        }
        ByteTables(a.t, basis);
        return a;
    }();
    return tables;
}

inline uint64_t AdvanceLane(const AdvanceTables& a, uint64_t r) { return ApplyTables(a.t, r); }

// The Crc32x64 register (and with kSum the byte sum) carried over the buffer.
template <bool kSum>
void Crc32x64Lanes(uint64_t& a, uint32_t& sum, const uint8_t* p, size_t length)
{
    uint64_t reg = a;
    uint32_t s = sum;
    if (length >= 3 * kLane) {
        const AdvanceTables& adv = LaneAdvance();
        for (; length >= 3 * kLane; p += 3 * kLane, length -= 3 * kLane) {
            uint64_t r0 = reg, r1 = 0, r2 = 0;
            const uint8_t* q1 = p + kLane;
            const uint8_t* q2 = p + 2 * kLane;
            for (size_t k = 0; k < kLane; k += 16) {
                const uint64_t a0 = LoadLE64Word(p + k), a1 = LoadLE64Word(p + k + 8);
                const uint64_t b0 = LoadLE64Word(q1 + k), b1 = LoadLE64Word(q1 + k + 8);
                const uint64_t c0 = LoadLE64Word(q2 + k), c1 = LoadLE64Word(q2 + k + 8);
                r0 = Eight32x64(r0 ^ a0, 8) ^ Eight32x64(a1, 0);
                r1 = Eight32x64(r1 ^ b0, 8) ^ Eight32x64(b1, 0);
                r2 = Eight32x64(r2 ^ c0, 8) ^ Eight32x64(c1, 0);
                if constexpr (kSum)
                    s += ByteSum8(a0) + ByteSum8(a1) + ByteSum8(b0) + ByteSum8(b1) + ByteSum8(c0) + ByteSum8(c1);
            }
            reg = AdvanceLane(adv, AdvanceLane(adv, r0) ^ r1) ^ r2;
        }
    }
    for (; length >= 16; p += 16, length -= 16) {
        const uint64_t v0 = LoadLE64Word(p);
        const uint64_t v1 = LoadLE64Word(p + 8);
        reg = Eight32x64(reg ^ v0, 8) ^ Eight32x64(v1, 0);
        if constexpr (kSum)
            s += ByteSum8(v0) + ByteSum8(v1);
    }
    for (; length > 0; --length) {
        reg = Step32x64(reg, *p);
        if constexpr (kSum)
            s += *p;
        ++p;
    }
    a = reg;
    sum = s;
}

#if defined(KV_HAVE_CLMUL)

// Crc32x64 by bit planes. The register's step is linear, byte by byte: with A the
// step over a zero byte and B the effect of a byte from a zero register, the
// register after n bytes is A^n s0 + sum A^(n-1-k) B b_k. A is cyclic: with v = B 1
// the registers A^i v (i < 64) are a basis, and A acts on their coordinates as a
// multiplication by y modulo the degree-64 polynomial Q with A^64 v = Q's lower
// terms. Split by the bits of the bytes, the sum is sum_j beta_j M_j(y) modulo Q,
// beta_j the coordinates of B (1 << j) and M_j(y) the polynomial of bit j of every
// byte, one byte a power of y (the first the highest). Each M_j is reduced like a
// plain CRC by carry-less folding; the eight results are multiplied by beta_j,
// added and turned back into a register through the basis.
struct PlaneConstants {
    uint64_t q = 0;                         // Q without its y^64 term
    uint64_t beta[8] = {};                  // beta_j
    uint64_t gamma[8] = {};                 // beta_j y^64 mod Q
    uint64_t fold128lo = 0, fold128hi = 0;  // y^128, y^192 mod Q
    uint64_t fold512lo = 0, fold512hi = 0;  // y^512, y^576 mod Q
    uint64_t start[8][256] = {};            // register s0 -> coordinates of s0 times y^64
    uint64_t backLo[8][256] = {};           // coordinates below y^64 -> register
    uint64_t backHi[8][256] = {};           // coefficients of y^64..y^127 -> register
};

// Coordinates in the basis v, Av, ..., A^63 v, by elimination.
class Coordinates {
public:
    explicit Coordinates(const uint64_t* basis)
    {
        for (int i = 0; i < 64; ++i) {
            uint64_t vec = basis[i], combo = uint64_t(1) << i;
            for (int p = 63; p >= 0; --p)
                if (((vec >> p) & 1) && pivot_[p]) {
                    vec ^= vec_[p];
                    combo ^= combo_[p];
                }
            const int p = 63 - std::countl_zero(vec);  // the basis is independent: vec != 0
            pivot_[p] = true;
            vec_[p] = vec;
            combo_[p] = combo;
        }
    }
    uint64_t operator()(uint64_t reg) const
    {
        uint64_t combo = 0;
        for (int p = 63; p >= 0; --p)
            if ((reg >> p) & 1) {
                reg ^= vec_[p];
                combo ^= combo_[p];
            }
        return combo;
    }

private:
    bool pivot_[64] = {};
    uint64_t vec_[64] = {};
    uint64_t combo_[64] = {};
};

const PlaneConstants& Planes()
{
    static const PlaneConstants* constants = [] {
        auto* c = new PlaneConstants;
        // The registers A^m v for m < 640.
        std::vector<uint64_t> powers(640);
        powers[0] = Step32x64(0, 1);
        for (size_t m = 1; m < powers.size(); ++m)
            powers[m] = Step32x64(powers[m - 1], 0);
        const Coordinates coord(powers.data());
        c->q = coord(powers[64]);
        for (int j = 0; j < 8; ++j) {
            uint64_t r = Step32x64(0, uint8_t(1u << j));
            c->beta[j] = coord(r);
            for (int k = 0; k < 64; ++k)
                r = Step32x64(r, 0);
            c->gamma[j] = coord(r);
        }
        c->fold128lo = coord(powers[128]);
        c->fold128hi = coord(powers[192]);
        c->fold512lo = coord(powers[512]);
        c->fold512hi = coord(powers[576]);
        uint64_t images[64];
        for (int i = 0; i < 64; ++i) {
            uint64_t r = uint64_t(1) << i;
            for (int k = 0; k < 64; ++k)
                r = Step32x64(r, 0);
            images[i] = coord(r);
        }
        ByteTables(c->start, images);
        ByteTables(c->backLo, powers.data());
        ByteTables(c->backHi, powers.data() + 64);
        return c;
    }();
    return *constants;
}

bool CpuHasPlanes()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni") &&
                            __builtin_cpu_supports("vpclmulqdq");
    return has;
}

#define KV_PLANES_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,vpclmulqdq")))

KV_PLANES_TARGET inline __m512i Fold512(__m512i x, __m512i k)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00));
}

// The same pair of constants in each 128-bit lane.
KV_PLANES_TARGET inline __m512i FourTimes(uint64_t hi, uint64_t lo)
{
    const __m128i pair = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    return _mm512_maskz_broadcast_i32x4(0xFFFF, pair);
}

// Sixty-four bytes as four 128-bit polynomials, each lane's first byte highest;
// with kSum their byte sum is added to *sum (eight 64-bit parts).
template <bool kSum>
KV_PLANES_TARGET inline __m512i Load512(const uint8_t* p, __m512i reverse, __m512i* sum)
{
    const __m512i raw = _mm512_loadu_si512(p);
    if constexpr (kSum)
        *sum = _mm512_add_epi64(*sum, _mm512_sad_epu8(raw, _mm512_setzero_si512()));
    return _mm512_shuffle_epi8(raw, reverse);
}

// 128 bytes as bit planes, sixteen bytes of each plane per 128-bit lane with the
// earliest bit highest: lo holds planes 0, 2, 4, 6, hi planes 1, 3, 5, 7.
KV_PLANES_TARGET inline void LoadPlanes(const uint8_t* p, __m512i& lo, __m512i& hi)
{
    // Byte k of each eight becomes the single bit k: the affine step then gathers
    // bit k of the eight bytes into byte k, the first byte's bit highest.
    const __m512i bits = _mm512_set1_epi64(0x8040201008040201ll);
    // Byte r of output word k is plane k of the eight-byte group 7 - r.
    alignas(64) static constexpr uint8_t kGather[64] = {56, 48, 40, 32, 24, 16, 8,  0, 57, 49, 41, 33, 25, 17, 9,  1,
                                                        58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3,
                                                        60, 52, 44, 36, 28, 20, 12, 4, 61, 53, 45, 37, 29, 21, 13, 5,
                                                        62, 54, 46, 38, 30, 22, 14, 6, 63, 55, 47, 39, 31, 23, 15, 7};
    const __m512i gather = _mm512_load_si512(kGather);
    // (The masked forms with every lane set: the plain ones start from an undefined
    // register, which the compiler warns of.)
    constexpr __mmask64 kAll = ~__mmask64(0);
    const __m512i a =
        _mm512_maskz_permutexvar_epi8(kAll, gather, _mm512_gf2p8affine_epi64_epi8(bits, _mm512_loadu_si512(p), 0));
    const __m512i b =
        _mm512_maskz_permutexvar_epi8(kAll, gather, _mm512_gf2p8affine_epi64_epi8(bits, _mm512_loadu_si512(p + 64), 0));
    lo = _mm512_maskz_unpacklo_epi64(0xFF, b, a);
    hi = _mm512_maskz_unpackhi_epi64(0xFF, b, a);
}

// The Crc32x64 register carried over the first length & ~127 bytes (at least 512).
KV_PLANES_TARGET uint64_t Crc32x64Planes(uint64_t reg, const uint8_t*& p, size_t& length)
{
    const PlaneConstants& c = Planes();
    const __m512i k512 = FourTimes(c.fold512hi, c.fold512lo);
    const __m512i k128 = FourTimes(c.fold128hi, c.fold128lo);
    __m512i lo[4], hi[4];
    for (int i = 0; i < 4; ++i)
        LoadPlanes(p + 128 * i, lo[i], hi[i]);
    // The register enters as plane 0's first 64 bits: its coordinates times y^64
    // there stand for its coordinates times y^length at the end.
    lo[0] = _mm512_xor_si512(lo[0],
                             _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(ApplyTables(c.start, reg)), 0));
    p += 512;
    length -= 512;
    for (; length >= 512; p += 512, length -= 512)
        for (int i = 0; i < 4; ++i) {
            __m512i l, h;
            LoadPlanes(p + 128 * i, l, h);
            lo[i] = _mm512_xor_si512(Fold512(lo[i], k512), l);
            hi[i] = _mm512_xor_si512(Fold512(hi[i], k512), h);
        }
    __m512i accLo = lo[0], accHi = hi[0];
    for (int i = 1; i < 4; ++i) {
        accLo = _mm512_xor_si512(Fold512(accLo, k128), lo[i]);
        accHi = _mm512_xor_si512(Fold512(accHi, k128), hi[i]);
    }
    for (; length >= 128; p += 128, length -= 128) {
        __m512i l, h;
        LoadPlanes(p, l, h);
        accLo = _mm512_xor_si512(Fold512(accLo, k128), l);
        accHi = _mm512_xor_si512(Fold512(accHi, k128), h);
    }
    // Each plane times beta_j: its high half by beta_j y^64, its low half by beta_j.
    const auto ll = [](uint64_t v) { return static_cast<long long>(v); };
    const __m512i kLo = _mm512_set_epi64(ll(c.gamma[6]), ll(c.beta[6]), ll(c.gamma[4]), ll(c.beta[4]), ll(c.gamma[2]),
                                         ll(c.beta[2]), ll(c.gamma[0]), ll(c.beta[0]));
    const __m512i kHi = _mm512_set_epi64(ll(c.gamma[7]), ll(c.beta[7]), ll(c.gamma[5]), ll(c.beta[5]), ll(c.gamma[3]),
                                         ll(c.beta[3]), ll(c.gamma[1]), ll(c.beta[1]));
    const __m512i sum = _mm512_xor_si512(Fold512(accLo, kLo), Fold512(accHi, kHi));
    const __m256i half =
        _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, sum, 0), _mm512_maskz_extracti64x4_epi64(0xF, sum, 1));
    const __m128i v = _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    const uint64_t vLo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    const uint64_t vHi = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
    return ApplyTables(c.backLo, vLo) ^ ApplyTables(c.backHi, vHi);
}

// Crc64Folded four lanes to an instruction: sixteen 16-byte lanes folded forward
// 256 bytes at a time, then four, then one. At least 256 bytes.
template <bool kSum>
KV_PLANES_TARGET uint64_t Crc64Wide(uint64_t reg, const uint8_t*& p, size_t& length, uint32_t* byteSum)
{
    static constexpr uint64_t k2048lo = Crc64XPow(2048), k2048hi = Crc64XPow(2048 + 64);
    static constexpr uint64_t k512lo = Crc64XPow(512), k512hi = Crc64XPow(512 + 64);
    static constexpr uint64_t k128lo = Crc64XPow(128), k128hi = Crc64XPow(128 + 64);
    const __m512i k2048 = FourTimes(k2048hi, k2048lo);
    const __m512i k512 = FourTimes(k512hi, k512lo);
    const __m512i reverse =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m512i sum = _mm512_setzero_si512();
    __m512i x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = Load512<kSum>(p + 64 * i, reverse, &sum);
    x[0] = _mm512_xor_si512(x[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(reg), 0));
    p += 256;
    length -= 256;
    for (; length >= 256; p += 256, length -= 256)
        for (int i = 0; i < 4; ++i)
            x[i] = _mm512_xor_si512(Fold512(x[i], k2048), Load512<kSum>(p + 64 * i, reverse, &sum));
    __m512i acc = x[0];
    for (int i = 1; i < 4; ++i)
        acc = _mm512_xor_si512(Fold512(acc, k512), x[i]);
    for (; length >= 64; p += 64, length -= 64)
        acc = _mm512_xor_si512(Fold512(acc, k512), Load512<kSum>(p, reverse, &sum));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k128hi), static_cast<long long>(k128lo));
    __m128i one = _mm512_maskz_extracti32x4_epi32(0xF, acc, 0);
    one = _mm_xor_si128(Fold(one, k128), _mm512_maskz_extracti32x4_epi32(0xF, acc, 1));
    one = _mm_xor_si128(Fold(one, k128), _mm512_maskz_extracti32x4_epi32(0xF, acc, 2));
    one = _mm_xor_si128(Fold(one, k128), _mm512_maskz_extracti32x4_epi32(0xF, acc, 3));
    __m128i sum128 = _mm_setzero_si128();
    for (; length >= 16; p += 16, length -= 16)
        one = _mm_xor_si128(Fold(one, k128), Load128<kSum>(p, &sum128));
    if constexpr (kSum) {
        alignas(64) uint64_t lanes[8];
        _mm512_store_si512(lanes, sum);
        alignas(16) uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sum128);
        uint64_t total = halves[0] + halves[1];
        for (uint64_t v : lanes)
            total += v;
        *byteSum += static_cast<uint32_t>(total);
    }
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                    _mm_shuffle_epi8(one, _mm512_maskz_extracti32x4_epi32(0xF, reverse, 0)));
    uint64_t r = 0;
    for (uint8_t b : bytes)
        r = Step64(r, b);
    return r;
}

#endif

bool UsePlanes()
{
#if defined(KV_HAVE_CLMUL)
    return !g_forceTables && !g_forceNarrow && CpuHasPlanes();
#else
    return false;
#endif
}

// The Crc64 register carried over the first length & ~15 bytes (at least 256) by
// the folding, with kSum their byte sum added to *byteSum.
template <bool kSum>
uint64_t Crc64FoldedAny(uint64_t reg, const uint8_t*& p, size_t& length, uint32_t* byteSum)
{
#if defined(KV_HAVE_CLMUL)
    if (UsePlanes())
        return Crc64Wide<kSum>(reg, p, length, byteSum);
    return Crc64Folded<kSum>(reg, p, length, byteSum);
#else
    return reg;
#endif
}

// The Crc64 register carried over the buffer by the fastest code at hand.
uint64_t Crc64Any(uint64_t reg, const uint8_t* p, size_t length)
{
    if (length >= 256 && UseClmul())
        reg = Crc64FoldedAny<false>(reg, p, length, nullptr);
    return Crc64Tables(reg, p, length);
}

// The Crc32x64 register carried over the buffer by the fastest code at hand.
void Crc32x64Any(uint64_t& reg, const uint8_t* p, size_t length)
{
#if defined(KV_HAVE_CLMUL)
    if (length >= 512 && UsePlanes())
        reg = Crc32x64Planes(reg, p, length);
#endif
    uint32_t unused = 0;
    Crc32x64Lanes<false>(reg, unused, p, length);
}

}  // namespace

namespace {

// One piece of N bytes (1 to 16) of a short buffer: the register goes into its first
// four bytes, each byte then looks up its effect with the N-1-j bytes behind it;
// a piece shorter than four bytes leaves the rest of the register shifted down.
template <size_t N>
uint32_t Crc32Piece(uint32_t reg, const uint8_t* p)
{
    const auto& t = kCrc32Short;
    uint32_t next = N < 4 ? uint32_t(uint64_t(reg) >> (8 * N)) : 0;
    for (size_t j = 0; j < N; ++j)
        next ^= t[N - 1 - j][uint8_t(p[j] ^ (j < 4 ? reg >> (8 * j) : 0))];
    return next;
}

using Crc32PieceFn = uint32_t (*)(uint32_t, const uint8_t*);
template <size_t... I>
constexpr std::array<Crc32PieceFn, 17> MakeCrc32Pieces(std::index_sequence<I...>)
{
    return {nullptr, &Crc32Piece<I + 1>...};
}
constexpr std::array<Crc32PieceFn, 17> kCrc32Pieces = MakeCrc32Pieces(std::make_index_sequence<16>());

}  // namespace

uint32_t base::Crc32Update(uint32_t reg, const void* buffer, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
#if defined(KV_HAVE_CLMUL)
    if (length >= 32 && UseClmul())
        reg = length >= 256 ? Crc32Folded(reg, p, length) : Crc32FoldedShort(reg, p, length);
#endif
    if (length < 32) {  // block headers, keys, the folds' tails: pieces on the tables
        for (; length > 16; length -= 16, p += 16)
            reg = Crc32Piece<16>(reg, p);
        return length ? kCrc32Pieces[length](reg, p) : reg;
    }
    return ~uint32_t(crc32_z(~reg, p, length));
}

uint32_t Crc32(const void* buffer, size_t length) { return base::Crc32Update(0xFFFFFFFFu, buffer, length); }

uint64_t Crc32x64(const void* buffer, size_t length, uint64_t& state, bool startAnew)
{
    uint64_t reg = startAnew ? ~uint64_t(0) : state;
    Crc32x64Any(reg, static_cast<const uint8_t*>(buffer), length);
    state = reg;
    return reg;
}

uint64_t Crc64(const void* buffer, size_t length, uint64_t& state, bool startAnew)
{
    const uint64_t reg = startAnew ? ~uint64_t(0) : state;
    state = Crc64Any(reg, static_cast<const uint8_t*>(buffer), length);
    return state;
}

void UpdateFileChecksums(const void* buffer, size_t length, uint64_t& crc32x64State, uint64_t& crc64State,
                         uint32_t& byteSumState, bool startAnew)
{
    uint64_t a = startAnew ? ~uint64_t(0) : crc32x64State;
    uint64_t b = startAnew ? ~uint64_t(0) : crc64State;
    uint32_t sum = startAnew ? 0 : byteSumState;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // One pass in pieces small enough to stay in the first-level cache: each
    // piece is read for the Crc64 and read again, still there, for the others.
    constexpr size_t kPiece = 6 * kLane;
    while (length > 0) {
        const size_t n = std::min(length, kPiece);
#if defined(KV_HAVE_CLMUL)
        if (n >= 256 && UseClmul()) {
            // The folding reads every 16-byte piece anyway and adds up its bytes
            // too; the last few bytes go through the tables and are added here.
            const uint8_t* q = p;
            size_t left = n;
            b = Crc64FoldedAny<true>(b, q, left, &sum);
            b = Crc64Tables(b, q, left);
            for (size_t k = 0; k < left; ++k)
                sum += q[k];
            Crc32x64Any(a, p, n);
            p += n;
            length -= n;
            continue;
        }
#endif
        b = Crc64Tables(b, p, n);
        Crc32x64Lanes<true>(a, sum, p, n);
        p += n;
        length -= n;
    }
    crc32x64State = a;
    crc64State = b;
    byteSumState = sum;
}

void base::ForceChecksumTablesForTests(bool on) { g_forceTables = on; }
void base::ForceChecksumNarrowForTests(bool on) { g_forceNarrow = on; }
bool base::ChecksumsUseCarrylessMultiply() { return UseClmul(); }
bool base::ChecksumsUseWideForms() { return UsePlanes(); }

const uint64_t* GetCrc64Table() { return kCrc64[0].data(); }

namespace {

// Files this large are not summed: their size does not fit the record's field.
constexpr uint64_t kMaxIdentFileSize = 999'999'999;
constexpr size_t kIdentReadChunk = 256 * 1024;

}  // namespace

bool GetFileIdent(std::string_view fileName, FileIdent& ident, int32_t /*slot*/, int32_t /*passAlong*/)
{
    std::memset(ident.bytes, 0, sizeof ident.bytes);
    ident.SetCrc64_1(~0ULL);
    ident.SetCrc64_2(~0ULL);

    platform::FileHandle file =
        platform::CreateFile(fileName, platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting, platform::kFlagSequentialScan);
    if (file == platform::kInvalidFileHandle)
        return false;

    bool ok = false;
    uint64_t size = 0;
    if (platform::GetFileSize(file, &size) && size < kMaxIdentFileSize) {
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kIdentReadChunk)) + 1);
        uint64_t crc1 = 0, crc2 = 0;
        uint32_t sum = 0;
        UpdateFileChecksums(nullptr, 0, crc1, crc2, sum, true);
        uint64_t total = 0;
        ok = true;
        for (;;) {
            uint32_t got = 0;
            if (!platform::ReadFile(file, buffer.data(), static_cast<uint32_t>(buffer.size()), &got)) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            UpdateFileChecksums(buffer.data(), got, crc1, crc2, sum, false);
            total += got;
        }
        platform::FileTime creation = 0, access = 0, write = 0;
        // The sums describe exactly the bytes read; a file that changed size while
        // it was read has no valid identity.
        if (ok && total == size && platform::GetFileTime(file, &creation, &access, &write)) {
            ident.SetCrc64_1(crc1);
            ident.SetCrc64_2(crc2);
            ident.SetByteSumme(sum);
            ident.SetCreationTime(creation);
            ident.SetLastAccessTime(access);
            ident.SetLastWriteTime(write);
        } else {
            ok = false;
        }
    }
    platform::CloseFile(file);
    ident.SetSize(static_cast<uint32_t>(size));
    return ok;
}
