/*
 * Checks Crc32, Crc32x64, Crc64 and the combined UpdateFileChecksums against a bit-by-bit
 * reference, known vectors and zlib, over many lengths, start offsets and split points. The
 * routines take a state by reference and a flag that starts the register anew. Without the flag
 * they continue from the state, so a buffer fed in two calls must give the one-pass value.
 * ScopedCode forces the narrow or table code for a scope, so a test can run every code. The layout
 * of the packed FileIdent record is checked as well.
 */
#include "base/checksum/checksum.h"
#include "support/bitcrc.h"
#include "support/random_bytes.h"

#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Expected values of the four sums for one buffer, produced by both the reference helper and the
// table helper.
struct CodeSums {
    uint32_t crc32;
    uint64_t crc32x64;
    uint64_t crc64;
    uint32_t byteSum;
};

// Straight bit-by-bit definitions, independent of the table code.
CodeSums ReferenceSums(const uint8_t* p, size_t n)
{
    // All three registers start at all ones and the byte sum at 0, the same start the routines use
    // when told to start anew.
    uint32_t c32 = 0xFFFFFFFFu;
    uint64_t x64 = ~uint64_t(0);
    uint64_t c64 = ~uint64_t(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        c32 = kvtest::BitCrc32Byte(c32, p[i]);

        // One byte step of Crc32x64: the low byte of the register XOR the input selects a 32-bit
        // CRC step value. That value is copied into both halves and XORed into the register
        // shifted right by 8.
        const uint32_t t = kvtest::BitCrc32Byte(0, uint8_t(x64 ^ p[i]));
        x64 = (x64 >> 8) ^ ((uint64_t(t) << 32) | t);

        // Crc64 runs most significant bit first: the byte goes into the top of the register, and
        // each of the eight left shifts XORs in the polynomial when the bit shifted out is set.
        c64 ^= uint64_t(p[i]) << 56;
        for (int k = 0; k < 8; ++k)
            c64 = (c64 >> 63) ? (c64 << 1) ^ 0x42F0E1EBA9EA3693ull : c64 << 1;

        sum += p[i];
    }
    return {c32, x64, c64, sum};
}

CodeSums TableSums(const uint8_t* p, size_t n)
{
    CodeSums s{};
    s.crc32 = Crc32(p, n);
    // The start values 12345 and 67890 are discarded because the start flag is set. The checks
    // after each call show that the returned value is also written back to the state.
    uint64_t st = 12345;
    s.crc32x64 = Crc32x64(p, n, st, true);
    EXPECT_EQ(st, s.crc32x64);
    st = 67890;
    s.crc64 = Crc64(p, n, st, true);
    EXPECT_EQ(st, s.crc64);
    for (size_t i = 0; i < n; ++i)
        s.byteSum += p[i];
    return s;
}

using kvtest::RandomBytes;

// The three codes: the widest the processor has, the 128-bit folding, the tables.
enum class Code { kWide, kNarrow, kTables };
// The order in which the tests run the codes. kWide forces neither narrow nor tables, so it uses
// whatever the processor offers.
constexpr Code kCodes[] = {Code::kWide, Code::kNarrow, Code::kTables};

// Forces one code for its lifetime. The destructor clears both forcing flags, so later tests run
// the default choice again.
struct ScopedCode {
    explicit ScopedCode(Code code)
    {
        base::ForceChecksumNarrowForTests(code == Code::kNarrow);
        base::ForceChecksumTablesForTests(code == Code::kTables);
    }
    ~ScopedCode()
    {
        base::ForceChecksumNarrowForTests(false);
        base::ForceChecksumTablesForTests(false);
    }
};

}  // namespace

TEST(Checksum, KnownVectors)
{
    struct Case {
        std::string_view text;
        uint32_t crc32;
        uint64_t crc32x64;
        uint64_t crc64;
        uint32_t byteSum;
    };
    // Byte sums are plain additions: the digits 1 to 9 are bytes 49 to 57, which sum to 477, and
    // "abc" gives 97 + 98 + 99 = 294. The empty text leaves every register at its all-ones start.
    const Case cases[] = {
        {"123456789", 0x340BC6D9u, 0xC5D7074918D74927ull, 0x9D13A61C0E5B0FF5ull, 477},
        {"abc", 0xCADBBE3Du, 0xCADBBE3D5867413Dull, 0xFB747EC5060B68FDull, 294},
        {"", 0xFFFFFFFFu, ~uint64_t(0), ~uint64_t(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
        EXPECT_EQ(Crc32(p, c.text.size()), c.crc32);
        uint64_t a = 0, b = 0;
        EXPECT_EQ(Crc32x64(p, c.text.size(), a, true), c.crc32x64);
        EXPECT_EQ(Crc64(p, c.text.size(), b, true), c.crc64);
        EXPECT_EQ(a, c.crc32x64);
        EXPECT_EQ(b, c.crc64);

        // Starting from 1, 2 and 3 with the start flag set shows that UpdateFileChecksums resets
        // all three states before adding bytes.
        uint64_t x = 1, y = 2;
        uint32_t s = 3;
        UpdateFileChecksums(p, c.text.size(), x, y, s, true);
        EXPECT_EQ(x, c.crc32x64);
        EXPECT_EQ(y, c.crc64);
        EXPECT_EQ(s, c.byteSum);
    }
}

TEST(Checksum, TablePathsMatchBitwiseDefinitionAtEveryLengthAndAlignment)
{
    // Lengths around the eight-byte steps and odd start offsets exercise the tails.
    std::vector<uint8_t> data = RandomBytes(300, 7);
    for (size_t off = 0; off < 8; ++off) {
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16), size_t(17),
                         size_t(63), size_t(64), size_t(255), size_t(291)}) {
            SCOPED_TRACE(testing::Message() << "off " << off << " n " << n);
            CodeSums want = ReferenceSums(data.data() + off, n);
            CodeSums got = TableSums(data.data() + off, n);
            EXPECT_EQ(got.crc32, want.crc32);
            EXPECT_EQ(got.crc32x64, want.crc32x64);
            EXPECT_EQ(got.crc64, want.crc64);

            // Left unset, because with the start flag set the routine must overwrite all three
            // before reading them.
            uint64_t x, y;
            uint32_t s;
            UpdateFileChecksums(data.data() + off, n, x, y, s, true);
            EXPECT_EQ(x, want.crc32x64);
            EXPECT_EQ(y, want.crc64);
            EXPECT_EQ(s, want.byteSum);
        }
    }
}

TEST(Checksum, Crc32IsComplementOfTheUsualCrc32)
{
    // The usual CRC-32 of "123456789" is 0xCBF43926; ours skips the final inversion.
    EXPECT_EQ(Crc32("123456789", 9), ~0xCBF43926u);
}

TEST(Checksum, SplitUpdatesEqualOnePass)
{
    std::vector<uint8_t> data = RandomBytes(1000, 11);
    const CodeSums whole = ReferenceSums(data.data(), data.size());
    // Cuts at 0 and at 1000 put all the bytes in one call and leave the other call empty.
    for (size_t cut :
         {size_t(0), size_t(1), size_t(3), size_t(8), size_t(13), size_t(500), size_t(999), size_t(1000)}) {
        SCOPED_TRACE(cut);
        uint64_t a = 0, b = 0;
        Crc32x64(data.data(), cut, a, true);
        Crc32x64(data.data() + cut, data.size() - cut, a, false);
        Crc64(data.data(), cut, b, true);
        Crc64(data.data() + cut, data.size() - cut, b, false);
        EXPECT_EQ(a, whole.crc32x64);
        EXPECT_EQ(b, whole.crc64);

        // Crc32 returns the running register without a final inversion, so its result can seed
        // Crc32Update for the rest of the buffer.
        uint32_t c = base::Crc32Update(Crc32(data.data(), cut), data.data() + cut, data.size() - cut);
        EXPECT_EQ(c, whole.crc32);

        uint64_t x, y;
        uint32_t s;
        UpdateFileChecksums(data.data(), cut, x, y, s, true);
        UpdateFileChecksums(data.data() + cut, data.size() - cut, x, y, s, false);
        EXPECT_EQ(x, whole.crc32x64);
        EXPECT_EQ(y, whole.crc64);
        EXPECT_EQ(s, whole.byteSum);
    }
}

TEST(Checksum, ContinuingUsesTheStatePassedIn)
{
    // Without the start-anew flag the register continues from the given state, even
    // one that no previous call produced.
    const uint8_t byte = 0x5A;
    uint64_t a = 0, b = 0;
    Crc32x64(&byte, 1, a, false);
    Crc64(&byte, 1, b, false);
    // From a zero register one byte step yields the table entry of that byte.
    const uint64_t t32 = base::Crc32Update(0, &byte, 1);
    EXPECT_EQ(a, (t32 << 32) | t32);
    EXPECT_EQ(b, GetCrc64Table()[0x5A]);
    uint64_t ra = 0, rb = 0;
    Crc32x64(&byte, 1, ra, true);
    Crc64(&byte, 1, rb, true);
    // Starting anew puts all ones in the register, so the same byte gives a different result than
    // it does from zero.
    EXPECT_NE(a, ra);
    EXPECT_NE(b, rb);
}

TEST(Checksum, ByteSumWrapsAt32Bits)
{
    std::vector<uint8_t> ff(16, 0xFF);
    uint64_t x = 0, y = 0;
    // Starting 16 below the wrap point, the 4080 added by sixteen 0xFF bytes carries past 2^32 and
    // leaves 4064. The start flag is clear, so this start value is kept.
    uint32_t s = 0xFFFFFFF0u;
    UpdateFileChecksums(ff.data(), ff.size(), x, y, s, false);
    EXPECT_EQ(s, 0xFFFFFFF0u + 16u * 0xFFu);  // wraps modulo 2^32
}

TEST(Checksum, Crc64TableIsTheEcma182Table)
{
    const uint64_t* t = GetCrc64Table();
    EXPECT_EQ(t[0], 0u);
    // Entry 1 equals the polynomial of the reference loop, and entry 2 is that polynomial shifted
    // left once, since its top bit is clear.
    EXPECT_EQ(t[1], 0x42F0E1EBA9EA3693ull);
    EXPECT_EQ(t[2], 0x85E1C3D753D46D26ull);
    // Linearity: t[a ^ b] == t[a] ^ t[b].
    for (int i = 0; i < 256; ++i)
        for (int j : {1, 2, 64, 128, 255})
            ASSERT_EQ(t[i ^ j], t[i] ^ t[j]);
}

TEST(FileIdent, FieldsAreLittleEndianAtTheirOffsets)
{
    // The 49 bytes below show each setter writing its field little-endian at a fixed offset, with
    // no padding between fields.
    FileIdent id{};
    id.SetCrc64_1(0x0102030405060708ull);
    id.SetCrc64_2(0x1112131415161718ull);
    id.SetByteSumme(0x21222324u);
    id.SetSize(0x31323334u);
    id.SetCreationTime(0x4142434445464748ull);
    id.SetLastAccessTime(0x5152535455565758ull);
    id.SetLastWriteTime(0x6162636465666768ull);
    id.SetIdentMB(0x77);

    const uint8_t want[49] = {
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // CRC64_1
        0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // CRC64_2
        0x24, 0x23, 0x22, 0x21,                          // ByteSumme
        0x34, 0x33, 0x32, 0x31,                          // Size
        0x48, 0x47, 0x46, 0x45, 0x44, 0x43, 0x42, 0x41,  // CreationTime
        0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51,  // LastAccessTime
        0x68, 0x67, 0x66, 0x65, 0x64, 0x63, 0x62, 0x61,  // LastWriteTime
        0x77,                                            // IdentMB
    };
    EXPECT_EQ(0, std::memcmp(id.bytes, want, sizeof want));

    FileIdent back;
    // Copying the raw bytes in and reading them back checks that the getters decode the same
    // layout.
    std::memcpy(&back, want, sizeof want);
    EXPECT_EQ(back.Crc64_1(), 0x0102030405060708ull);
    EXPECT_EQ(back.Crc64_2(), 0x1112131415161718ull);
    EXPECT_EQ(back.ByteSumme(), 0x21222324u);
    EXPECT_EQ(back.Size(), 0x31323334u);
    EXPECT_EQ(back.CreationTime(), 0x4142434445464748ull);
    EXPECT_EQ(back.LastAccessTime(), 0x5152535455565758ull);
    EXPECT_EQ(back.LastWriteTime(), 0x6162636465666768ull);
    EXPECT_EQ(back.IdentMB(), 0x77);
}

// The carry-less-multiply code (where the processor has it) and the tables, and
// the side-by-side stretches of Crc32x64, give the bit-by-bit values at lengths
// around their block sizes, from odd starts, in one piece and continued from a
// state.
TEST(Checksum, BothCodesAgreeWithTheBitwiseDefinition)
{
    // 70,000 bytes hold the longest length plus the largest start offset.
    const std::vector<uint8_t> data = RandomBytes(70'000, 13);
    for (Code code : kCodes) {
        const ScopedCode scoped(code);
        const bool tables = code == Code::kTables;
        // Forcing the tables must also switch off the carry-less multiply code. The other codes
        // depend on the processor, so nothing is required of them here.
        EXPECT_TRUE(tables ? !base::ChecksumsUseCarrylessMultiply() : true);
        for (size_t off : {size_t(0), size_t(1), size_t(7)}) {
            for (size_t n : {size_t(127), size_t(128), size_t(255), size_t(256), size_t(257), size_t(383), size_t(1000),
                             size_t(4096 + 7), size_t(8192), size_t(8193), size_t(65'536 + 13)}) {
                SCOPED_TRACE(testing::Message() << "code " << int(code) << " off " << off << " n " << n);
                const CodeSums want = ReferenceSums(data.data() + off, n);
                EXPECT_EQ(Crc32(data.data() + off, n), want.crc32);
                uint64_t st = 0;
                // The same st is reused for Crc32x64, because the start flag discards what Crc64
                // left there.
                EXPECT_EQ(Crc64(data.data() + off, n, st, true), want.crc64);
                EXPECT_EQ(Crc32x64(data.data() + off, n, st, true), want.crc32x64);
                uint64_t x = 0, y = 0;
                uint32_t s = 0;
                UpdateFileChecksums(data.data() + off, n, x, y, s, true);
                EXPECT_EQ(x, want.crc32x64);
                EXPECT_EQ(y, want.crc64);
                EXPECT_EQ(s, want.byteSum);
                // Continued after a first piece of 300 bytes.
                const size_t cut = std::min<size_t>(300, n);
                uint64_t c = 0;
                Crc64(data.data() + off, cut, c, true);
                Crc64(data.data() + off + cut, n - cut, c, false);
                EXPECT_EQ(c, want.crc64);
                EXPECT_EQ(base::Crc32Update(Crc32(data.data() + off, cut), data.data() + off + cut, n - cut),
                          want.crc32);
                uint64_t d = 0;
                Crc32x64(data.data() + off, cut, d, true);
                Crc32x64(data.data() + off + cut, n - cut, d, false);
                EXPECT_EQ(d, want.crc32x64);
                // The start flag discards the values left by the one-pass call above.
                UpdateFileChecksums(data.data() + off, cut, x, y, s, true);
                UpdateFileChecksums(data.data() + off + cut, n - cut, x, y, s, false);
                EXPECT_EQ(x, want.crc32x64);
                EXPECT_EQ(y, want.crc64);
                EXPECT_EQ(s, want.byteSum);
            }
        }
    }
}

// The bit-plane code of Crc32x64 takes whole 128-byte blocks from 512 bytes on and
// leaves the rest to the tables: every length up to past four such calls, split at
// a point that moves with the length so that the second call starts from a state,
// against the straightforward form, with both codes.
TEST(Checksum, Crc32x64EveryLengthAndSplitAgreesWithTheStraightforwardForm)
{
    const std::vector<uint8_t> data = RandomBytes(2'200, 29);
    for (Code code : kCodes) {
        const ScopedCode scoped(code);
        // Only the default code may report the wide forms.
        EXPECT_TRUE(code == Code::kWide ? true : !base::ChecksumsUseWideForms());
        // The straightforward register, carried along the lengths.
        uint64_t want = ~uint64_t(0);
        uint32_t wantSum = 0;
        // want and wantSum hold the values for the first n bytes. Each round extends them by byte
        // n with the reference step, so each length costs only one step.
        for (size_t n = 0; n <= data.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "code " << int(code) << " n " << n);
            uint64_t st = 0;
            ASSERT_EQ(Crc32x64(data.data(), n, st, true), want);
            // The cut moves with n and never exceeds it, e.g. n = 10 gives 70 mod 11 = 4, and n =
            // 0 gives 0.
            const size_t cut = (n * 7) % (n + 1);
            uint64_t d = 0;
            Crc32x64(data.data(), cut, d, true);
            Crc32x64(data.data() + cut, n - cut, d, false);
            ASSERT_EQ(d, want);
            uint64_t x = 0, y = 0;
            uint32_t s = 0;
            // The file sums are split at n - cut, a different point from the Crc32x64 calls above.
            // Only the Crc32x64 value and the byte sum are compared.
            UpdateFileChecksums(data.data(), n - cut, x, y, s, true);
            UpdateFileChecksums(data.data() + n - cut, cut, x, y, s, false);
            ASSERT_EQ(x, want);
            ASSERT_EQ(s, wantSum);
            if (n < data.size()) {
                const uint32_t t = kvtest::BitCrc32Byte(0, uint8_t(want ^ data[n]));
                want = (want >> 8) ^ ((uint64_t(t) << 32) | t);
                wantSum += data[n];
            }
        }
    }
}

TEST(Checksum, Crc32OfShortBuffersAgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment)
{
    // Every piece length (1-16), pieces shorter than the register, and several
    // pieces in a row.
    const std::vector<uint8_t> data = RandomBytes(100, 11);
    for (size_t off = 0; off < 8; ++off) {
        for (size_t n = 0; n <= 80; ++n) {
            SCOPED_TRACE(testing::Message() << "off " << off << " n " << n);
            const uint32_t want = ReferenceSums(data.data() + off, n).crc32;
            EXPECT_EQ(Crc32(data.data() + off, n), want);
        }
    }
    const uint8_t ones[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Crc32(ones, 15), ReferenceSums(ones, 15).crc32);
    EXPECT_EQ(Crc32("123456789", 9), 0x340BC6D9u);
}

// Crc32 folds from 32 bytes on (one lane up to 255, eight from 256) and takes short
// tails through the table: every length up to past the eight-lane start, split at a
// moving point, against zlib's CRC-32, with every code.
TEST(Checksum, Crc32EveryLengthAndSplitAgreesWithZlib)
{
    const std::vector<uint8_t> data = RandomBytes(700, 31);
    for (Code code : kCodes) {
        const ScopedCode scoped(code);
        for (size_t n = 0; n <= data.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "code " << int(code) << " n " << n);
            // zlib's crc32 from seed 0 applies the usual inversions, and complementing it gives
            // the value Crc32 returns. For n = 0 that is all ones.
            const uint32_t want = ~uint32_t(crc32(0, data.data(), uInt(n)));
            ASSERT_EQ(Crc32(data.data(), n), want);
            const size_t cut = (n * 7) % (n + 1);
            ASSERT_EQ(base::Crc32Update(Crc32(data.data(), cut), data.data() + cut, n - cut), want);
        }
    }
}
