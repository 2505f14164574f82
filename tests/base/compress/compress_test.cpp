/*
 * Checks the slot-based compression calls against zlib's own output. ZipCompress and
 * ZipCompressRecord must write exactly the stream a fresh zlib stream would write, whatever ran
 * before in the same slot. ZipUncompress and the zero-run expander uncompressRL must report full
 * destinations, cut sources and bad data with the expected codes, and must never write past the
 * capacity. The local helpers build inputs, reference streams and guarded destinations that every
 * test shares.
 */
#include "base/compress/compress.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/checksum/checksum.h"
#include "base/compress/zerorun_test_codec.h"
#include "base/compress/zlib_oracle.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// zlib's one-shot compress2 gives the reference stream for plain ZipCompress. The buffer is sized
// by compressBound so it can never run short, then it is trimmed to the written length. EXPECT is
// used rather than ASSERT because a gtest ASSERT cannot sit in a function that returns a value.
Bytes Deflate(const Bytes& src, int level = 8)
{
    uLongf len = compressBound(uLong(src.size()));
    Bytes out(len);
    EXPECT_EQ(compress2(out.data(), &len, src.data(), uLong(src.size()), level), Z_OK);
    out.resize(len);
    return out;
}

// Each byte is drawn from a value 0..15. Values 0..9 give a zero, 10 gives the escape byte 0xE7,
// and 11..15 give a fresh random byte, which may itself be zero or 0xE7. About 10 of every 16
// bytes are zero, so the record compresses well and is full of zero runs.
Bytes SparseRecord(size_t n, uint32_t start)
{
    std::mt19937 rng(start);
    Bytes v(n);
    for (auto& b : v) {
        const uint32_t r = rng() % 16;
        b = r < 10 ? 0 : r == 10 ? 0xE7 : uint8_t(rng());
    }
    return v;
}

using kvtest::RandomBytes;

// Holds the result code, the length the call reported back, and the written bytes cut to the
// capacity.
struct Expanded {
    int result;
    uint32_t length;
    Bytes data;
};

// The destination has 16 guard bytes of 0xAA past the capacity, so any write beyond the given
// length is caught. The length goes in as the capacity and comes back as the produced count. The
// rl flag selects the zero-run expander.
Expanded RunUncompress(const Bytes& src, uint32_t capacity, bool rl, int slot = 0)
{
    Bytes buf(capacity + 16, 0xAA);
    uint32_t len = capacity;
    int r = rl ? uncompressRL(slot, buf.data(), len, src.data(), uint32_t(src.size()))
               : ZipUncompress(slot, buf.data(), len, src.data(), uint32_t(src.size()));
    for (size_t i = capacity; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xAA) << "written past the capacity at " << i;
    // The reported length is clamped to the capacity, so the guard bytes never end up in the
    // returned data.
    buf.resize(std::min<size_t>(len, capacity));
    return {r, len, buf};
}

// An empty part counts as a prefix of anything, including an empty whole.
bool IsPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

}  // namespace

TEST(ZipCompress, RoundTripsInEverySlot)
{
    // The inputs cover an empty source, one byte, a compressible record, incompressible bytes, and
    // a long all-zero run.
    const Bytes inputs[] = {{}, {0x41}, SparseRecord(5000, 1), RandomBytes(3000, 2), Bytes(200000, 0)};
    for (int slot = 0; slot < base::kZipSlotCount; ++slot) {
        for (const Bytes& src : inputs) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " size " << src.size());
            Bytes packed(compressBound(uLong(src.size())));
            uint32_t len = uint32_t(packed.size());
            ASSERT_EQ(ZipCompress(slot, packed.data(), len, src.data(), uint32_t(src.size()), 8, nullptr),
                      base::kZipOk);
            packed.resize(len);
            // The capacity is exactly the source size, so an empty source is expanded into a zero
            // capacity and must still be kZipOk.
            Expanded e = RunUncompress(packed, uint32_t(src.size()), false, slot);
            EXPECT_EQ(e.result, base::kZipOk);
            EXPECT_EQ(e.length, src.size());
            EXPECT_EQ(e.data, src);
        }
    }
}

TEST(ZipCompress, CrcVariableCarriesTheCompressedBytes)
{
    const Bytes src = SparseRecord(4000, 3);
    Bytes packed(8000);
    // Three start values show that the variable is updated from its incoming value over the
    // compressed bytes, not reset.
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        uint32_t len = uint32_t(packed.size());
        uint32_t crc = start;
        ASSERT_EQ(ZipCompress(0, packed.data(), len, src.data(), uint32_t(src.size()), 8, &crc), base::kZipOk);
        EXPECT_EQ(crc, base::Crc32Update(start, packed.data(), len));
        if (start == 0xFFFFFFFFu) {
            // For the all-ones start, the test also expects the result to match Crc32 over the
            // same compressed bytes.
            EXPECT_EQ(crc, Crc32(packed.data(), len));
        }
    }
}

TEST(ZipCompress, ShortDestinationFailsWithoutOverrun)
{
    const Bytes src = RandomBytes(2000, 4);  // incompressible: the output is longer
    Bytes packed(compressBound(uLong(src.size())));
    uint32_t full = uint32_t(packed.size());
    ASSERT_EQ(ZipCompress(0, packed.data(), full, src.data(), uint32_t(src.size()), 8, nullptr), base::kZipOk);
    // Every capacity from zero up to one byte under the full stream length must fail.
    for (uint32_t cap : {0u, 1u, 100u, uint32_t(src.size()), full - 1}) {
        SCOPED_TRACE(cap);
        Bytes buf(cap + 16, 0xAA);
        uint32_t len = cap;
        uint32_t crc = 7;
        // The crc variable starts at 7 and must still be 7 afterwards, so it is only updated when
        // the compression succeeds.
        EXPECT_EQ(ZipCompress(0, buf.data(), len, src.data(), uint32_t(src.size()), 8, &crc), base::kZipCompressShort);
        EXPECT_EQ(len, cap);  // unchanged on failure
        EXPECT_EQ(crc, 7u);
        for (size_t i = cap; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xAA);
    }
    // A destination of exactly the full stream length succeeds, so the full length is the least
    // that fits.
    uint32_t exact = full;
    Bytes buf(exact);
    EXPECT_EQ(ZipCompress(0, buf.data(), exact, src.data(), uint32_t(src.size()), 8, nullptr), base::kZipOk);
    EXPECT_EQ(exact, full);
}

// The stream zlib makes for src with a fresh deflateInit2 of that memLevel.
using ziptest::DeflateWithMemLevel;

// The first block's "last block" bit: set when the stream is one block.
bool OneBlock(const Bytes& stream) { return stream.size() > 2 && (stream[2] & 1) != 0; }

using Packer = int (*)(int, void*, uint32_t&, const void*, uint32_t, int, uint32_t*);
using Oracle = Bytes (*)(const Bytes&, int);

// This is the reference for ZipCompressRecord: a fresh zlib stream at the memLevel
// ZipRecordMemLevel picks for this length.
Bytes DeflateRecord(const Bytes& src, int level)
{
    return DeflateWithMemLevel(src, level, ZipRecordMemLevel(uint32_t(src.size())));
}

// Describes one call in a scripted sequence run through a single slot, with optional side calls
// after it.
struct KeptStep {
    int level;
    size_t size;
    bool shortDestination;  // this call stops short before the next one
    bool expandBetween;     // an expansion runs in the slot after this call
    const char* reason;
};

// Runs the steps through one slot: every call gives the oracle's bytes; a call
// that stops short is refused without a change of the length.
void RunKeptSteps(int slot, const std::vector<KeptStep>& steps, uint32_t variant, Packer pack, Oracle expected)
{
    for (const KeptStep& step : steps) {
        SCOPED_TRACE(step.reason);
        // The odd or even value of variant picks a sparse or a random source. Bumping it each step
        // gives every step different bytes.
        const Bytes src = variant % 2 ? SparseRecord(step.size, variant) : RandomBytes(step.size, variant);
        ++variant;
        Bytes packed(compressBound(uLong(src.size())));
        uint32_t len = uint32_t(packed.size());
        ASSERT_EQ(pack(slot, packed.data(), len, src.data(), uint32_t(src.size()), step.level, nullptr), base::kZipOk);
        packed.resize(len);
        EXPECT_EQ(packed, expected(src, step.level));
        if (step.shortDestination) {
            // Half the real stream length is always too little. This leaves the slot's stream
            // stopped part-way for the next step.
            Bytes small(len / 2);
            uint32_t smallLen = uint32_t(small.size());
            EXPECT_EQ(pack(slot, small.data(), smallLen, src.data(), uint32_t(src.size()), step.level, nullptr),
                      base::kZipCompressShort);
            EXPECT_EQ(smallLen, small.size()) << "the length is left alone on failure";
        }
        if (step.expandBetween) {
            // The expansion runs in the same slot to show that using its inflate side leaves the
            // kept deflate stream usable.
            const Expanded e = RunUncompress(packed, uint32_t(src.size()), false, slot);
            EXPECT_EQ(e.result, base::kZipOk);
            EXPECT_EQ(e.data, src);
        }
    }
}

// The slot keeps its deflate stream between calls; every call must still give the
// bytes of a fresh stream, whatever ran before it in the slot: a call of another
// level, a call that stopped short, an expansion, or a long run of records.
TEST(ZipCompress, KeptStreamGivesTheBytesOfAFreshStream)
{
    const std::vector<KeptStep> steps = {
        {8, 300, false, false, "first call sets the stream up"},
        {8, 300, false, false, "second call of the same level resets it"},
        {8, 5000, true, false, "a call that stops short leaves the stream mid-way"},
        {8, 300, false, true, "the call after a short one starts clean"},
        {8, 1200, false, false, "an expansion between two calls leaves the stream kept"},
        {6, 300, false, false, "another level ends the kept stream"},
        {8, 0, false, false, "an empty record after a level change"},
        {9, 70000, false, false, "a record longer than the window"},
        {8, 300, false, false, "back to the block-file level"},
    };
    // Two slots are run, to show that the outcome does not depend on the slot number.
    for (int slot : {0, 4}) {
        RunKeptSteps(slot, steps, 100, ZipCompress, Deflate);
        // A long run of records through one kept stream.
        for (uint32_t i = 0; i < 500; ++i) {
            // Five hundred records through one kept stream, each compared with a fresh stream, so
            // an error that builds up across resets would show.
            const Bytes src = SparseRecord(300, 1000 + i);
            Bytes packed(compressBound(300));
            uint32_t len = uint32_t(packed.size());
            ASSERT_EQ(ZipCompress(slot, packed.data(), len, src.data(), 300, 8, nullptr), base::kZipOk);
            packed.resize(len);
            ASSERT_EQ(packed, Deflate(src, 8)) << "record " << i;
        }
    }
}

TEST(ZipCompressRecord, EachLengthGetsAFreshStreamOfItsMemLevelWithoutMoreBlocks)
{
    struct Row {
        uint32_t size;
        int memLevel;
        const char* reason;
    };
    // Random bytes are one literal symbol each: the worst case for the symbol buffer.
    const Row rows[] = {
        {0, 1, "an empty record"},
        {1, 1, "one byte"},
        {126, 1, "the longest source of the smallest buffer (128 symbols)"},
        {127, 2, "one more would fill it and end a block early"},
        {254, 2, "the longest of 256 symbols"},
        {255, 3, "the next buffer"},
        {510, 3, "the longest of 512 symbols"},
        {511, 4, "past it"},
        {4094, 6, "the longest of 4096 symbols"},
        {4095, 7, "the first of 8192"},
        {8190, 7, "the longest below the default"},
        {8191, 8, "the default from here on"},
        {40000, 8, "longer than the default's buffer: blocks as the default makes them"},
    };
    for (int slot : {0, 3}) {
        uint32_t variant = 7;
        for (const Row& row : rows) {
            for (bool sparse : {false, true}) {
                SCOPED_TRACE(std::string(row.reason) + (sparse ? ", sparse" : ", random"));
                // The rows expect the smallest memLevel whose 2^(memLevel+6)-symbol buffer holds
                // length+2, capped at 8. For example, 126+2=128 fits memLevel 1, 127+2=129 needs
                // 2, and 8191+2 reaches 8.
                EXPECT_EQ(ZipRecordMemLevel(row.size), row.memLevel);
                const Bytes src = sparse ? SparseRecord(row.size, variant) : RandomBytes(row.size, variant);
                ++variant;
                Bytes packed(compressBound(uLong(src.size())));
                uint32_t len = uint32_t(packed.size());
                // The crc variable starts all-ones and must end as the update of that start over
                // the written stream.
                uint32_t crc = 0xFFFFFFFFu;
                ASSERT_EQ(ZipCompressRecord(slot, packed.data(), len, src.data(), uint32_t(src.size()), 8, &crc),
                          base::kZipOk);
                packed.resize(len);
                EXPECT_EQ(packed, DeflateWithMemLevel(src, 8, row.memLevel));
                EXPECT_EQ(crc, base::Crc32Update(0xFFFFFFFFu, packed.data(), len));
                // The record stream must be a single final block exactly when zlib's default
                // stream is one, so the smaller memLevel never splits blocks.
                EXPECT_EQ(OneBlock(packed), OneBlock(Deflate(src, 8)));
                const Expanded e = RunUncompress(packed, uint32_t(src.size()), false, slot);
                EXPECT_EQ(e.result, base::kZipOk);
                EXPECT_EQ(e.data, src);
            }
        }
    }
}

TEST(ZipCompressRecord, KeptStreamsOfEverySettingGiveTheBytesOfFreshOnes)
{
    const std::vector<KeptStep> steps = {
        {8, 300, false, false, "first record of its setting"},
        {8, 90, false, false, "a smaller setting beside it"},
        {8, 300, false, false, "back to the first: its stream is reset, not made again"},
        {8, 20000, false, false, "the default setting, shared with ZipCompress"},
        {8, 2000, true, false, "a call that stops short leaves its stream mid-way"},
        {8, 2000, false, true, "the next of that setting starts clean"},
        {6, 300, false, false, "another level ends that setting's stream"},
        {8, 300, false, false, "and the block-file level again"},
        {8, 90, false, false, "an untouched setting is unaffected"},
    };
    // Slot 2 is used, starting at variant 500, so these sources differ from those of the
    // ZipCompress test.
    RunKeptSteps(2, steps, 500, ZipCompressRecord, DeflateRecord);
    // Records of mixed lengths through the kept streams, and plain compressions
    // between them keep giving zlib's default bytes.
    for (uint32_t i = 0; i < 300; ++i) {
        // The lengths cycle through 40..739 in steps of 37 mod 700 (40, 77, 114, ...), so
        // successive records land on different memLevels.
        const Bytes src = SparseRecord(40 + (i * 37) % 700, 2000 + i);
        Bytes packed(compressBound(uLong(src.size())));
        uint32_t len = uint32_t(packed.size());
        ASSERT_EQ(ZipCompressRecord(2, packed.data(), len, src.data(), uint32_t(src.size()), 8, nullptr), base::kZipOk);
        packed.resize(len);
        ASSERT_EQ(packed, DeflateWithMemLevel(src, 8, ZipRecordMemLevel(uint32_t(src.size())))) << "record " << i;
        // Every 50th record also runs a plain ZipCompress in the same slot. It must still give
        // zlib's default bytes, and the record streams after it must stay exact.
        if (i % 50 == 0) {
            Bytes plain(compressBound(uLong(src.size())));
            len = uint32_t(plain.size());
            ASSERT_EQ(ZipCompress(2, plain.data(), len, src.data(), uint32_t(src.size()), 8, nullptr), base::kZipOk);
            plain.resize(len);
            ASSERT_EQ(plain, Deflate(src, 8)) << "record " << i;
        }
    }
}

// Each call breaks one rule: a slot at kZipSlotCount or below zero, level 12, a null destination
// or a null source. Slot 9 is rejected, while slots 0 to 8 are used successfully elsewhere.
TEST(ZipCompress, BadArgumentsAreStreamErrors)
{
    Bytes src(10, 1), dest(100);
    uint32_t len = 100;
    EXPECT_EQ(ZipCompressRecord(base::kZipSlotCount, dest.data(), len, src.data(), 10, 8, nullptr),
              base::kZipErrStream);
    EXPECT_EQ(ZipCompressRecord(0, dest.data(), len, src.data(), 10, 12, nullptr), base::kZipErrStream);
    EXPECT_EQ(ZipCompressRecord(0, nullptr, len, src.data(), 10, 8, nullptr), base::kZipErrStream);
    EXPECT_EQ(ZipCompress(base::kZipSlotCount, dest.data(), len, src.data(), 10, 8, nullptr), base::kZipErrStream);
    EXPECT_EQ(ZipCompress(-1, dest.data(), len, src.data(), 10, 8, nullptr), base::kZipErrStream);
    EXPECT_EQ(ZipCompress(0, dest.data(), len, src.data(), 10, 12, nullptr), base::kZipErrStream);
    EXPECT_EQ(ZipCompress(0, nullptr, len, src.data(), 10, 8, nullptr), base::kZipErrStream);
    EXPECT_EQ(ZipUncompress(9, dest.data(), len, src.data(), 10), base::kZipErrStream);
    EXPECT_EQ(uncompressRL(9, dest.data(), len, src.data(), 10), base::kZipErrStream);
    EXPECT_EQ(uncompressRL(0, dest.data(), len, nullptr, 10), base::kZipErrStream);
}

TEST(ZipUncompress, DestinationSizes)
{
    const Bytes src = SparseRecord(3000, 5);
    const Bytes packed = Deflate(src);
    struct Case {
        uint32_t capacity;
        int result;
    };
    const Case cases[] = {
        {3000, base::kZipOk},           {5000, base::kZipOk},           {2999, base::kZipDestinationFull},
        {1, base::kZipDestinationFull}, {0, base::kZipDestinationFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Expanded e = RunUncompress(packed, c.capacity, false);
        EXPECT_EQ(e.result, c.result);
        // A full destination still reports what it holds: the capacity, or the 3000 content bytes
        // when the capacity is larger.
        EXPECT_EQ(e.length, std::min<uint32_t>(c.capacity, 3000));
        EXPECT_TRUE(IsPrefix(e.data, src));
    }
    // An empty content into an empty destination is complete.
    const Bytes none = Deflate({});
    // With no content, a zero capacity is enough, so the result is kZipOk rather than a full
    // destination.
    EXPECT_EQ(RunUncompress(none, 0, false).result, base::kZipOk);
}

TEST(ZipUncompress, CutSourceIsIncompleteNotInvalid)
{
    const Bytes src = SparseRecord(3000, 6);
    const Bytes packed = Deflate(src);
    // The source is cut at every length from zero to one byte short of the whole stream, including
    // a cut with no bytes at all.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(packed.begin(), packed.begin() + long(cut));
        for (bool rl : {false, true}) {
            Expanded e = RunUncompress(part, 20000, rl);
            // The zero-run expander reads the same deflated bytes as a zero-run coding, so its
            // expected content is the decoded source.
            const Bytes want = rl ? zerorun_test::Decode(src) : src;
            EXPECT_TRUE(e.result == base::kZipInputEnded || e.result == base::kZipNoOutput) << e.result;
            // kZipNoOutput is expected exactly when nothing was produced. A cut that still yields
            // bytes must report kZipInputEnded.
            EXPECT_EQ(e.result == base::kZipNoOutput, e.length == 0);
            EXPECT_TRUE(base::ZipResultIncomplete(e.result));
            EXPECT_TRUE(IsPrefix(e.data, want));
        }
    }
}

TEST(ZipUncompress, InvalidDataIsAnError)
{
    const Bytes src = SparseRecord(3000, 7);
    Bytes packed = Deflate(src);
    Bytes badCheck = packed;
    ASSERT_FALSE(badCheck.empty());
    badCheck[badCheck.size() - 1] ^= 1;  // the stream's own check value
    Bytes badHeader = packed;
    // Zeroing the first byte breaks the zlib header, so the data is rejected before any content is
    // read.
    badHeader[0] = 0x00;
    const Bytes garbage = RandomBytes(500, 8);
    // std::as_const makes all three pointers const, so the initializer list has one element type.
    for (const Bytes* in : {&std::as_const(badCheck), &std::as_const(badHeader), &garbage}) {
        for (bool rl : {false, true}) {
            Expanded e = RunUncompress(*in, 20000, rl);
            EXPECT_EQ(e.result, base::kZipErrData);
            EXPECT_FALSE(base::ZipResultIncomplete(e.result));
        }
    }
}

// The slot's inflate stream is kept from one expansion to the next: whatever the
// expansion before ended with (bad data, a cut source, a full destination, a
// different record in the other expander), the next one decodes as a fresh stream.
TEST(ZipUncompress, KeptStreamStartsCleanAfterEveryEnding)
{
    const Bytes good = SparseRecord(2500, 21);
    const Bytes packed = Deflate(good);
    Bytes badCheck = packed;
    badCheck[badCheck.size() - 1] ^= 1;
    // Half the stream leaves the slot's inflate part-way through a block.
    const Bytes cut(packed.begin(), packed.begin() + long(packed.size() / 2));
    const Bytes garbage = RandomBytes(300, 22);
    // Forty thousand random bytes run past zlib's 32K window, so the slot's window is filled
    // completely before the next record.
    const Bytes other = Deflate(RandomBytes(40000, 23));
    struct Before {
        const Bytes* in;
        uint32_t capacity;
        bool rl;
        const char* reason;
    };
    const Before befores[] = {
        {&badCheck, 20000, false, "a wrong check value"},
        {&garbage, 20000, true, "bytes that are no stream"},
        {&cut, 20000, false, "a source cut short"},
        {&packed, 100, false, "a destination that was full"},
        {&packed, 100, true, "a full destination of the zero-run expander"},
        {&other, 50000, false, "a record longer than the window"},
    };
    for (int slot : {0, 8}) {
        for (const Before& b : befores) {
            SCOPED_TRACE(b.reason);
            // The result of the call before is ignored. Only what it leaves behind in the slot
            // matters to the two expansions that follow.
            RunUncompress(*b.in, b.capacity, b.rl, slot);
            const Expanded e = RunUncompress(packed, 2500, false, slot);
            EXPECT_EQ(e.result, base::kZipOk);
            EXPECT_EQ(e.data, good);
            const Expanded r = RunUncompress(packed, 20000, true, slot);
            EXPECT_EQ(r.result, base::kZipOk);
            EXPECT_EQ(r.data, zerorun_test::Decode(good));
        }
    }
}

TEST(UncompressRL, DecodesTheExample)
{
    const Bytes coded = {0x41, 0xE7, 0x05, 0x42, 0xE7, 0xFF};
    const Bytes want = {0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0xE7};
    // Traced through the expected output: 0x41 stays, 0xE7 0x05 expands to eight zeros, 0x42
    // stays, and 0xE7 0xFF gives a literal 0xE7, 11 bytes in all.
    Expanded e = RunUncompress(Deflate(coded), 100, true);
    EXPECT_EQ(e.result, base::kZipOk);
    EXPECT_EQ(e.length, 11u);
    EXPECT_EQ(e.data, want);
}

TEST(UncompressRL, OneByteShortFillsAllButTheLast)
{
    // The last decoded piece is a literal, an escaped 0xE7 or a zero run.
    const Bytes codings[] = {
        {0x41, 0xE7, 0x05, 0x42},
        {0x41, 0xE7, 0x05, 0x42, 0xE7, 0xFF},
        {0x41, 0xE7, 0x05, 0x42, 0xE7, 0x10},
    };
    for (const Bytes& coded : codings) {
        const Bytes want = zerorun_test::Decode(coded);
        const Bytes packed = Deflate(coded);
        // The capacity is one byte short, so the last piece is cut by exactly one byte whatever
        // kind it is.
        Expanded e = RunUncompress(packed, uint32_t(want.size() - 1), true);
        EXPECT_EQ(e.result, base::kZipDestinationFull);
        EXPECT_EQ(e.length, want.size() - 1);
        EXPECT_EQ(e.data, Bytes(want.begin(), want.end() - 1));

        Expanded exact = RunUncompress(packed, uint32_t(want.size()), true);
        EXPECT_EQ(exact.result, base::kZipOk);
        EXPECT_EQ(exact.data, want);
    }
}

TEST(UncompressRL, NullDestinationOnlyCounts)
{
    const Bytes src = SparseRecord(100000, 9);
    const Bytes coded = zerorun_test::Encode(src);
    const Bytes packed = Deflate(coded);
    uint32_t len = 5;  // the capacity is ignored
    EXPECT_EQ(uncompressRL(0, nullptr, len, packed.data(), uint32_t(packed.size())), base::kZipOk);
    EXPECT_EQ(len, src.size());

    // A cut stream reports how far the count came.
    len = 0;
    EXPECT_EQ(uncompressRL(0, nullptr, len, packed.data(), uint32_t(packed.size() / 2)), base::kZipInputEnded);
    EXPECT_GT(len, 0u);
    EXPECT_LT(len, src.size());
}

TEST(UncompressRL, EscapesStraddlingEveryStretchBoundary)
{
    // Inflate hands the content over in stretches of kZipRLStretch bytes. Put an escape
    // byte last in every stretch (its count byte first in the next), alternating run
    // lengths and the escaped 0xE7, and a second kind of straddle shifted by one.
    for (size_t shift : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(shift);
        std::mt19937 rng{uint32_t(shift)};
        Bytes coded(6 * base::kZipRLStretch + 100);
        // Any 0xE7 among the random filler is replaced, so the only escapes are the planted ones.
        for (auto& b : coded) {
            b = uint8_t(rng());
            if (b == 0xE7)
                b = 0x41;
        }
        for (size_t k = 1; k <= 6; ++k) {
            // With shift 1, the escape is the last byte of stretch k and its count byte is the
            // first of stretch k+1. With shift 2, the escape and its count are the last two bytes
            // of stretch k.
            const size_t at = k * base::kZipRLStretch - shift;
            coded[at] = 0xE7;
            // Every third planted escape is followed by 0xFF, an escaped literal 0xE7. The others
            // get counts 40, 80, ..., giving runs of count+3 zeros by the rule the example shows.
            coded[at + 1] = k % 3 == 0 ? 0xFF : uint8_t(k * 40);
        }
        const Bytes want = zerorun_test::Decode(coded);
        const Bytes packed = Deflate(coded);
        Expanded e = RunUncompress(packed, uint32_t(want.size()), true);
        EXPECT_EQ(e.result, base::kZipOk);
        EXPECT_EQ(e.data, want);

        uint32_t counted = 0;
        // A null destination on another slot must count the same length across the same
        // boundaries.
        EXPECT_EQ(uncompressRL(3, nullptr, counted, packed.data(), uint32_t(packed.size())), base::kZipOk);
        EXPECT_EQ(counted, want.size());
    }
}

TEST(UncompressRL, LargeRunsAndTrailingEscape)
{
    Bytes coded;
    for (int i = 0; i < 1000; ++i) {
        coded.push_back(0xE7);
        coded.push_back(0xFE);
    }
    coded.push_back(0x55);
    coded.push_back(0xE7);  // a lone escape at the end stands for nothing
    const Bytes packed = Deflate(coded);
    Expanded e = RunUncompress(packed, 300000, true);
    EXPECT_EQ(e.result, base::kZipOk);
    // Each 0xE7 0xFE pair gives 254+3=257 zeros, so 1000 pairs give 257000 zeros, plus the 0x55,
    // for 257001 bytes.
    ASSERT_EQ(e.length, 257001u);
    EXPECT_EQ(std::count(e.data.begin(), e.data.end(), 0), 257000);
    EXPECT_EQ(e.data.back(), 0x55);

    // The destination ends inside a run: the run is cut there.
    e = RunUncompress(packed, 1000, true);
    EXPECT_EQ(e.result, base::kZipDestinationFull);
    EXPECT_EQ(e.data, Bytes(1000, 0));
}

TEST(UncompressRL, RoundTripsRecords)
{
    for (uint32_t start = 0; start < 30; ++start) {
        // The lengths grow from 1 to 28914 bytes in steps of 997, and start%9 moves the work
        // across slots 0 to 8.
        const Bytes src = SparseRecord(1 + start * 997, start);
        const Bytes coded = zerorun_test::Encode(src);
        Bytes packed(compressBound(uLong(coded.size())));
        uint32_t plen = uint32_t(packed.size());
        ASSERT_EQ(ZipCompress(int(start % 9), packed.data(), plen, coded.data(), uint32_t(coded.size()), 8, nullptr),
                  base::kZipOk);
        packed.resize(plen);
        Expanded e = RunUncompress(packed, uint32_t(src.size()), true, int(start % 9));
        ASSERT_EQ(e.result, base::kZipOk);
        ASSERT_EQ(e.data, src);
    }
}

// A destination well short of the content holds the content's first bytes and is
// reported full: the expansion stops before the stream's own check at its end
// (damaged here). An expansion that wants the whole content reports the damaged
// check (one a byte short may run on to it, as the probe for the next byte
// meets the end of the stream).
TEST(UncompressRL, ShortDestinationsStopBeforeTheStreamsCheck)
{
    const Bytes src = SparseRecord(3000, 11);
    Bytes damaged = Deflate(zerorun_test::Encode(src));
    damaged.back() ^= 0x01;  // the last byte of the content's adler32
    Bytes plain = Deflate(src);
    plain.back() ^= 0x01;
    for (const bool rl : {true, false}) {
        const Bytes& packed = rl ? damaged : plain;
        // The capacities run from zero through values on either side of 64 and up to 2500. Every
        // one stops well before the 3000-byte content, so the damaged check is never reached.
        for (uint32_t cap : {0u, 1u, 2u, 25u, 63u, 64u, 65u, 200u, 1000u, 2500u}) {
            SCOPED_TRACE(testing::Message() << (rl ? "zero runs " : "plain ") << cap);
            Expanded e = RunUncompress(packed, cap, rl);
            EXPECT_EQ(e.result, base::kZipDestinationFull);
            EXPECT_EQ(e.length, cap);
            EXPECT_TRUE(IsPrefix(e.data, src));
        }
        // A destination that holds the whole content runs on to the end of the stream and meets
        // the flipped check byte.
        EXPECT_EQ(RunUncompress(packed, 3000, rl).result, base::kZipErrData);
    }
}

TEST(ZipResult, IncompleteCodesAreExactlyTheThree)
{
    // Across -30..2, ZipResultIncomplete is true for exactly three codes: -5, -19 and -20.
    for (int r = -30; r <= 2; ++r)
        EXPECT_EQ(base::ZipResultIncomplete(r), r == -5 || r == -19 || r == -20) << r;
}
