#include "base/checksum/checksum.h"

#include <array>
#include <bit>

#include <zlib.h>

#include <algorithm>
#include <cstring>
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
constexpr Table64 kCrc32x64 = MakeCrc32x64Tables(kCrc32);
constexpr Table64 kCrc64 = MakeCrc64Tables();

inline uint64_t LoadLE64(const uint8_t* p)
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
inline void StoreLE64(uint8_t* q, uint64_t v)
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
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), acc);
    uint32_t r = 0;
    for (uint8_t b : bytes)
        r = (r >> 8) ^ kCrc32[(r ^ b) & 0xFF];
    return r;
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
        StoreLE64(q, __builtin_bswap64(reg) ^ LoadLE64(p));
        reg = Eight64Bytes(q, 8) ^ Eight64Bytes(p + 8, 0);
    }
    for (; length > 0; --length)
        reg = Step64(reg, *p++);
    return reg;
}

// The Crc64 register carried over the buffer by the fastest code at hand.
uint64_t Crc64Any(uint64_t reg, const uint8_t* p, size_t length)
{
#if defined(KV_HAVE_CLMUL)
    if (length >= 256 && UseClmul())
        reg = Crc64Folded<false>(reg, p, length, nullptr);
#endif
    return Crc64Tables(reg, p, length);
}

// Crc32x64 runs three stretches of kLane bytes side by side (three independent
// chains of table look-ups instead of one); the first starts from the register,
// the others from zero, and they are joined by advancing a register over kLane
// zero bytes, a linear map kept as eight byte tables.
constexpr size_t kLane = 1024;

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
        for (int k = 0; k < 8; ++k)
            for (int v = 0; v < 256; ++v) {
                uint64_t r = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (v & (1 << bit))
                        r ^= basis[8 * k + bit];
                a.t[k][v] = r;
            }
        return a;
    }();
    return tables;
}

inline uint64_t AdvanceLane(const AdvanceTables& a, uint64_t r)
{
    uint64_t out = 0;
    for (int k = 0; k < 8; ++k)
        out ^= a.t[k][(r >> (8 * k)) & 0xFF];
    return out;
}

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
                const uint64_t a0 = LoadLE64(p + k), a1 = LoadLE64(p + k + 8);
                const uint64_t b0 = LoadLE64(q1 + k), b1 = LoadLE64(q1 + k + 8);
                const uint64_t c0 = LoadLE64(q2 + k), c1 = LoadLE64(q2 + k + 8);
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
        const uint64_t v0 = LoadLE64(p);
        const uint64_t v1 = LoadLE64(p + 8);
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

}  // namespace

uint32_t base::Crc32Update(uint32_t reg, const void* buffer, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
#if defined(KV_HAVE_CLMUL)
    if (length >= 256 && UseClmul())
        reg = Crc32Folded(reg, p, length);
#endif
    if (length == 0)
        return reg;
    return ~uint32_t(crc32_z(~reg, p, length));
}

uint32_t Crc32(const void* buffer, size_t length) { return base::Crc32Update(0xFFFFFFFFu, buffer, length); }

uint64_t Crc32x64(const void* buffer, size_t length, uint64_t& state, bool startAnew)
{
    uint64_t reg = startAnew ? ~uint64_t(0) : state;
    uint32_t unused = 0;
    Crc32x64Lanes<false>(reg, unused, static_cast<const uint8_t*>(buffer), length);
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
            b = Crc64Folded<true>(b, q, left, &sum);
            b = Crc64Tables(b, q, left);
            for (size_t k = 0; k < left; ++k)
                sum += q[k];
            uint32_t unused = 0;
            Crc32x64Lanes<false>(a, unused, p, n);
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
bool base::ChecksumsUseCarrylessMultiply() { return UseClmul(); }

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
