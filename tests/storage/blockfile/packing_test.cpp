// The zero-run coding of records, the packing decision on write and the
// decoding on read.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "base/checksum/checksum.h"
#include "base/compress/zerorun.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/fixture.h"
#include "storage/blockfile/nullfolgen.h"
#include "storage/blockfile/packing.h"
#include "support/serverlog.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

using ByteVec = std::vector<uint8_t>;

// Builds a record by appending the parts in order, so text, random bytes and zero runs can be
// mixed at known positions.
ByteVec Zeros(size_t n) { return ByteVec(n, 0); }
ByteVec Cat(std::initializer_list<ByteVec> parts)
{
    ByteVec r;
    for (const ByteVec& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Codes with a capacity generous enough to succeed.
ByteVec Code(const ByteVec& in, uint32_t capacity = 0)
{
    // A capacity of 0 means the input length plus 64 spare bytes. The 0xAA fill makes bytes the
    // coder never wrote stand out.
    ByteVec out(capacity ? capacity : in.size() + 64, 0xAA);
    // n is in and out: it goes in as the capacity and comes back as the coded length, which the
    // resize then keeps.
    uint32_t n = uint32_t(out.size());
    EXPECT_TRUE(FileSub_KomprimiereNullfolgen(out.data(), n, in.data(), uint32_t(in.size())));
    out.resize(n);
    return out;
}

struct CodeCase {
    const char* reason;
    ByteVec in, coded;
};

// Worked values: a run of n zeros (3 to 257) codes as 0xE7 followed by n - 3, so 257 gives 0xFE
// and 100 gives 0x61. 258 zeros are a full run plus one zero left literal. 260 zeros are a full
// run plus a run of three, which codes as 0x00.
TEST(ZeroRun, CodesRunsEscapesAndLiteralsAsDefined)
{
    const CodeCase cases[] = {
        {"one zero stays", {'A', 0, 'B'}, {'A', 0, 'B'}},
        {"two zeros stay", {'A', 0, 0, 'B'}, {'A', 0, 0, 'B'}},
        {"three zeros", Zeros(3), {0xE7, 0x00}},
        {"257 zeros, the longest run", Zeros(257), {0xE7, 0xFE}},
        {"258 zeros", Zeros(258), {0xE7, 0xFE, 0x00}},
        {"260 zeros", Zeros(260), {0xE7, 0xFE, 0xE7, 0x00}},
        {"514 zeros", Zeros(514), {0xE7, 0xFE, 0xE7, 0xFE}},
        {"the escape byte", {0xE7}, {0xE7, 0xFF}},
        {"the escape byte before a run", {0xE7, 0, 0, 0}, {0xE7, 0xFF, 0xE7, 0x00}},
        {"100 zeros", Zeros(100), {0xE7, 0x61}},
        {"nothing", {}, {}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(Code(c.in), c.coded);
        // The decode buffer has 8 spare bytes, so a decoder that produced too many bytes would
        // show in n instead of failing outright.
        ByteVec back(c.in.size() + 8);
        uint32_t n = uint32_t(back.size());
        EXPECT_TRUE(FileSub_ExpandiereNullfolgen(back.data(), n, c.coded.data(), uint32_t(c.coded.size())));
        back.resize(n);
        EXPECT_EQ(back, c.in);
        // The measuring call only counts decoded bytes. Its escape flag stays 0 here because no
        // case's coded string ends in a lone 0xE7.
        uint8_t escape = 0;
        EXPECT_EQ(FileSub_LaengeNullfolgen(c.coded.data(), uint32_t(c.coded.size()), escape), c.in.size());
        EXPECT_EQ(escape, 0);
    }
}

TEST(ZeroRun, CodingGivesUpUnlessItGainsFourBytesAndNeverPassesTheCapacity)
{
    // Without zeros the output grows one byte per input byte, so at capacity 100 the stop at 96 is
    // reached after the 96th byte.
    const ByteVec text = Text(100, 1);  // no zeros: no gain at all
    ByteVec out(100 + 8, 0xAA);
    uint32_t n = 100;
    EXPECT_FALSE(FileSub_KomprimiereNullfolgen(out.data(), n, text.data(), 100));
    for (size_t i = 100; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xAA) << "written beyond the capacity at " << i;
    // Escape bytes double in size: a string of them fails even with room to spare.
    const ByteVec escapes(40, 0xE7);
    // Forty escapes would code to 80 bytes. With capacity 60 the stop at 56 is already hit after
    // the 28th source byte.
    n = 60;
    EXPECT_FALSE(FileSub_KomprimiereNullfolgen(out.data(), n, escapes.data(), 40));
    // The test follows every source byte: output below capacity - 4 after the
    // last one succeeds, output reaching it fails.
    const ByteVec thirteen = Text(13, 2);
    // Capacity 18 puts the stop at 14, which 13 literal bytes never reach. At capacity 17 the stop
    // is 13 and is reached by the last byte.
    n = 18;
    EXPECT_TRUE(FileSub_KomprimiereNullfolgen(out.data(), n, thirteen.data(), 13));
    EXPECT_EQ(n, 13u);
    n = 17;
    EXPECT_FALSE(FileSub_KomprimiereNullfolgen(out.data(), n, thirteen.data(), 13));
}

// The coding rules taken one source byte at a time, the stop tested after each:
// false as soon as the output reaches the capacity less 4.
bool CodeByteByByte(ByteVec& out, uint32_t capacity, const ByteVec& in)
{
    out.clear();
    // The signed 64-bit stop keeps capacities below 4 from wrapping: the stop goes negative, so
    // any first byte fails, while empty input still returns true.
    const int64_t stop = int64_t(capacity) - 4;
    // Counts the zeros seen but not yet written. They reach out only through flush, so the stop
    // check sees a pending run only once it has been flushed.
    uint32_t zeros = 0;
    auto flush = [&] {
        // Three or more zeros become the escape and the count less 3. One or two zeros are cheaper
        // written literally.
        if (zeros >= 3)
            out.insert(out.end(), {0xE7, uint8_t(zeros - 3)});
        else
            out.insert(out.end(), zeros, 0);
        zeros = 0;
    };
    for (const uint8_t b : in) {
        if (b == 0) {
            // A run is flushed as soon as it reaches 257 zeros, so 0xFE is the largest run code
            // and the next zero starts a new run.
            if (++zeros == 257)
                flush();
        } else {
            // A nonzero byte first ends any pending run. A literal 0xE7 is written as 0xE7 0xFF so
            // the decoder cannot take it for a run.
            flush();
            if (b == 0xE7)
                out.insert(out.end(), {0xE7, 0xFF});
            else
                out.push_back(b);
        }
        // The stop is tested after every source byte, matching the coder's behaviour of giving up
        // as soon as the output reaches capacity less 4.
        if (int64_t(out.size()) >= stop)
            return false;
    }
    flush();
    return true;
}

// Records of every shape (runs of every length about the longest run's
// multiples, escapes, plain stretches about the 16-byte steps, and the stop
// falling within each) coded at every capacity: the answer, the length and the
// bytes of the rules taken byte by byte, and nothing written past the capacity.
TEST(ZeroRun, CodingAnswersAsTheRulesTakenByteByByteAtEveryCapacity)
{
    // The fixed seed makes every record, and so every failure, reproducible.
    std::mt19937 rng(61);
    // The lengths sit around 16 and around one, two and three times 257 (771 = 3 × 257), where a
    // run splits into full runs plus a remainder.
    const uint32_t runLengths[] = {1, 2, 3, 4, 15, 16, 17, 255, 256, 257, 258, 259, 513, 514, 515, 771, 1000};
    for (int i = 0; i < 400; ++i) {
        ByteVec in;
        const size_t pieces = 1 + rng() % 8;
        for (size_t p = 0; p < pieces; ++p) {
            switch (rng() % 4) {
                case 0:
                    in.insert(in.end(), runLengths[rng() % std::size(runLengths)], 0);
                    break;
                case 1:
                    in.insert(in.end(), 1 + rng() % 3, 0xE7);
                    break;
                default: {
                    ByteVec r = Random(rng() % 40, uint32_t(rng()));
                    // Zeros and escapes are replaced in random stretches, so those stretches add
                    // only literals and runs come only from case 0.
                    for (uint8_t& b : r)
                        if (b == 0 || b == 0xE7)
                            b = 'x';
                    in.insert(in.end(), r.begin(), r.end());
                }
            }
        }
        ByteVec want;
        // Capacity 2n + 16 always succeeds: each source byte codes to at most two bytes, which
        // stays below the stop at 2n + 12.
        ASSERT_TRUE(CodeByteByByte(want, uint32_t(in.size() * 2 + 16), in));
        // Running capacity from 0 to 8 past the coded length crosses the boundary between failing
        // and succeeding capacities.
        for (uint32_t capacity = 0; capacity <= want.size() + 8; ++capacity) {
            ByteVec expected;
            const bool ok = CodeByteByByte(expected, capacity, in);
            // The 16 guard bytes past the capacity must keep their 0xAA fill whatever the answer.
            ByteVec out(capacity + 16, 0xAA);
            uint32_t n = capacity;
            ASSERT_EQ(FileSub_KomprimiereNullfolgen(out.data(), n, in.data(), uint32_t(in.size())), ok)
                << "record " << i << " capacity " << capacity;
            for (size_t k = capacity; k < out.size(); ++k)
                ASSERT_EQ(out[k], 0xAA) << "written past the capacity " << capacity << " at " << k;
            // The coded bytes are compared only on success; on failure only the guard is checked.
            if (ok) {
                out.resize(n);
                ASSERT_EQ(out, expected) << "record " << i << " capacity " << capacity;
            }
        }
    }
}

TEST(ZeroRun, ALoneTrailingEscapeStandsForNothingAndCarriesOverWhenMeasured)
{
    // A coded string that ends in the escape, with no code byte after it.
    const ByteVec coded = {'A', 0xE7};
    ByteVec back(8);
    uint32_t n = 8;
    EXPECT_TRUE(FileSub_ExpandiereNullfolgen(back.data(), n, coded.data(), 2));
    EXPECT_EQ(n, 1u);
    uint8_t escape = 0;
    EXPECT_EQ(FileSub_LaengeNullfolgen(coded.data(), 2, escape), 1u);
    EXPECT_EQ(escape, 1);
    // Measured in pieces, the escape reaches the next piece: 0x10 + 3 zeros.
    const uint8_t rest[] = {0x10, 'B'};
    // With the escape flag carried in as 1, the first byte 0x10 is taken as a run code: 16 + 3 =
    // 19 zeros, plus 'B', gives 20.
    EXPECT_EQ(FileSub_LaengeNullfolgen(rest, 2, escape), 20u);
    EXPECT_EQ(escape, 0);
}

TEST(ZeroRun, DecodingIntoASmallBufferFillsItAndReportsTruncation)
{
    struct Case {
        const char* reason;
        ByteVec coded;
        uint32_t capacity;
        ByteVec expected;
    } cases[] = {
        {"a run is cut at the capacity", {'A', 0xE7, 0x07}, 5, {'A', 0, 0, 0, 0}},
        {"a literal that does not fit is left out", {'A', 'B', 'C'}, 2, {'A', 'B'}},
        {"an escaped escape that does not fit", {'A', 0xE7, 0xFF}, 1, {'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Four guard bytes past the capacity show whether the decoder wrote beyond it.
        ByteVec out(c.capacity + 4, 0xAA);
        uint32_t n = c.capacity;
        EXPECT_FALSE(FileSub_ExpandiereNullfolgen(out.data(), n, c.coded.data(), uint32_t(c.coded.size())));
        // On truncation n reports the full capacity, and the buffer is filled with as much as
        // fits.
        EXPECT_EQ(n, c.capacity);
        EXPECT_EQ(ByteVec(out.begin(), out.begin() + n), c.expected);
        EXPECT_EQ(out[c.capacity], 0xAA);
    }
}

TEST(ZeroRun, RandomRecordsComeBackAsTheyWere)
{
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        ByteVec in;
        // Zero pieces are possible, so the empty record is covered. Unlike the test above, random
        // stretches keep their zeros and escapes here.
        const size_t pieces = rng() % 30;
        for (size_t p = 0; p < pieces; ++p) {
            switch (rng() % 4) {
                case 0:
                    in.insert(in.end(), rng() % 600, 0);
                    break;
                case 1:
                    in.insert(in.end(), rng() % 5, 0xE7);
                    break;
                default: {
                    const ByteVec r = Random(rng() % 40, uint32_t(rng()));
                    in.insert(in.end(), r.begin(), r.end());
                }
            }
        }
        // The coded buffer is 2n + 16, so coding cannot fail. The decode buffer is exactly the
        // record length, so decoding must fit with no spare room.
        ByteVec coded(in.size() * 2 + 16);
        uint32_t n = uint32_t(coded.size());
        ASSERT_TRUE(FileSub_KomprimiereNullfolgen(coded.data(), n, in.data(), uint32_t(in.size())));
        ByteVec back(in.size());
        uint32_t m = uint32_t(back.size());
        ASSERT_TRUE(FileSub_ExpandiereNullfolgen(back.data(), m, coded.data(), n));
        ASSERT_EQ(m, in.size());
        ASSERT_EQ(back, in);
    }
}

// Coded strings of every shape (literal stretches with the escape at every
// place of an eight-byte word, escaped escapes, runs of every length, an escape
// at the very end, raw bytes after an escape) decoded at every capacity: the
// same answer, length and bytes as the piecewise decoder, and nothing written
// behind what was decoded.
TEST(ZeroRun, DecodingAWholeRecordAnswersAsThePiecewiseDecoderAtEveryCapacity)
{
    // The seed is fixed for reproducibility.
    std::mt19937 rng(61);
    for (int round = 0; round < 1500; ++round) {
        ByteVec coded;
        for (size_t p = rng() % 12; p > 0; --p) {
            switch (rng() % 5) {
                case 0:
                    coded.push_back(0xE7);
                    // Run codes are mostly 0 to 29, with the longest run code 0xFE now and then.
                    coded.push_back(uint8_t(rng() % 40 == 0 ? 0xFE : rng() % 30));  // a run
                    break;
                case 1:
                    coded.push_back(0xE7);
                    coded.push_back(0xFF);  // one escape byte
                    break;
                case 2:
                    // If this byte is 0xE7, the next piece's first byte is read as its code. If it
                    // comes last, it becomes a trailing lone escape.
                    coded.push_back(uint8_t(rng()));  // any byte, 0xE7 now and then
                    break;
                default:
                    for (size_t k = rng() % 20; k > 0; --k)
                        coded.push_back(uint8_t('A' + rng() % 26));
            }
        }
        if (rng() % 6 == 0)
            coded.push_back(0xE7);  // at the very end: stands for nothing
        base::ZeroRunDecoder counter;
        // The full decoded length bounds the capacities tried, so the loop covers both truncated
        // decodes and decodes with room to spare.
        const uint32_t whole = uint32_t(counter.Count(coded.data(), coded.size()));
        for (uint32_t capacity = 0; capacity <= whole + 9; ++capacity) {
            ByteVec expected(capacity + 16, 0xAA), got(capacity + 16, 0xAA);
            base::ZeroRunDecoder reference;
            size_t pos = 0;
            // pos returns how many bytes the reference decoder wrote; the boolean says whether the
            // whole string fit.
            const bool complete = reference.Decode(coded.data(), coded.size(), expected.data(), capacity, pos);
            uint32_t n = capacity;
            ASSERT_EQ(FileSub_ExpandiereNullfolgen(got.data(), n, coded.data(), uint32_t(coded.size())), complete)
                << "round " << round << " capacity " << capacity;
            ASSERT_EQ(n, pos) << "round " << round << " capacity " << capacity;
            // The whole buffers are compared, guard bytes included, so any write past n shows as a
            // mismatch with the untouched 0xAA fill.
            ASSERT_EQ(got, expected) << "round " << round << " capacity " << capacity;
        }
    }
}

// ---- The packing decision ---------------------------------------------------------------

class Packing : public BlockFileTest {
protected:
    // Packs through fresh buffers and copies the stored bytes out, since StoredData points into
    // buffers, which are destroyed on return.
    storage::PackedForm Pack(const ByteVec& record, ByteVec& stored)
    {
        storage::PackingBuffers buffers(Ctx());
        EXPECT_TRUE(buffers.Valid());
        storage::PackedForm pf;
        EXPECT_EQ(storage::PackRecord(buffers, record.data(), uint32_t(record.size()), pf, "KUNDEN", Ctx()),
                  storage::PackStatus::kOk);
        stored.assign(buffers.StoredData(), buffers.StoredData() + pf.storedLength);
        return pf;
    }
};

struct PackCase {
    const char* reason;
    ByteVec record;
    uint32_t flags;
};

TEST_F(Packing, EachKindOfRecordGetsItsForm)
{
    // Ten 17-byte text fields, each followed by 40 zeros: 570 bytes in all.
    ByteVec zeroRich;
    for (int i = 0; i < 10; ++i)
        zeroRich = Cat({zeroRich, Text(17, uint32_t(i)), Zeros(40)});
    const PackCase cases[] = {
        {"19 zero bytes stay as they are", Zeros(19), 0},
        {"100 zeros: the two-byte zero-run form", Zeros(100), Block::kFlagZeroRun},
        {"text without zeros: deflate of the record", Text(300, 4), Block::kFlagDeflate},
        {"fields and zero runs: deflate of the zero-run form", zeroRich, Block::kFlagZeroRun | Block::kFlagDeflate},
        {"random bytes: stored as they are", Random(500, 5), 0},
        {"few zeros in random bytes: deflate fails, zero runs do not pay", Cat({Random(300, 6), Zeros(3)}), 0},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.reason);
        ByteVec stored;
        const storage::PackedForm pf = Pack(c.record, stored);
        EXPECT_EQ(pf.flags, c.flags);
        // laengeByte holds the low byte of the record length; for example, 300 gives 44.
        EXPECT_EQ(pf.laengeByte, uint8_t(c.record.size()));
        EXPECT_EQ(pf.kennZ, Crc32(stored.data(), stored.size()) & 0xFFF);  // deflate's own CRC agrees
        // The output buffer has 100 spare bytes, so an unpack producing more than the record would
        // show in the length.
        ByteVec back(c.record.size() + 100);
        uint32_t length = 0;
        ASSERT_EQ(storage::UnpackRecord(pf.flags, stored.data(), uint32_t(stored.size()), back.data(),
                                        uint32_t(back.size()), length),
                  storage::UnpackStatus::kOk);
        back.resize(length);
        EXPECT_EQ(back, c.record);
        if (c.flags & Block::kFlagDeflate) {  // the stored bytes are plain zlib at level 8
            ByteVec input = c.record;
            // When both flags are set, the deflated input is the zero-run coded record, not the
            // record itself.
            if (c.flags & Block::kFlagZeroRun)
                input = Code(c.record);
            uLongf n = compressBound(uLong(input.size()));
            ByteVec z(n);
            // Compresses with zlib's compress2 at level 8, so the expected stored bytes are built
            // independently of the packing code.
            ASSERT_EQ(compress2(z.data(), &n, input.data(), uLong(input.size()), 8), Z_OK);
            z.resize(n);
            EXPECT_EQ(stored, z);
        }
    }
}

TEST_F(Packing, AStoredFormAboveTheLimitIsRefusedWithInternalError16)
{
    kvtest::FakeServerLog log;
    log.active = false;
    // 200,001 random bytes do not compress, so the stored form stays over the limit.
    const ByteVec big = Random(200'001, 9);
    storage::PackingBuffers buffers(Ctx());
    storage::PackedForm pf;
    // The message box is expected to be answered with OK.
    boxes_.ExpectContaining("ERROR(00290)", ui::IDOK);
    EXPECT_EQ(storage::PackRecord(buffers, big.data(), uint32_t(big.size()), pf, "KUNDEN", Ctx()),
              storage::PackStatus::kTooLong);
    ASSERT_FALSE(log.Texts().empty());
    // The first log entry names the failing write and the file.
    EXPECT_EQ(log.Texts()[0], "DEBUG: Code=FilNew/Schreibe_Block (3), Dat=KUNDEN");
    // The same length packs when it compresses.
    EXPECT_EQ(storage::PackRecord(buffers, Zeros(200'001).data(), 200'001, pf, "KUNDEN", Ctx()),
              storage::PackStatus::kOk);
}

TEST_F(Packing, DecodingRespectsTheDestinationAndReportsDamage)
{
    ByteVec zr, df, zd;
    const ByteVec record = Cat({Text(50, 1), Zeros(300), Text(50, 2)});
    // The flags are asserted first, so each later call exercises the decoder meant for its form.
    const storage::PackedForm a = Pack(Zeros(100), zr);
    const ByteVec text = Text(400, 3);
    const storage::PackedForm b = Pack(text, df);
    const storage::PackedForm c = Pack(record, zd);
    ASSERT_EQ(a.flags, Block::kFlagZeroRun);
    ASSERT_EQ(b.flags, Block::kFlagDeflate);
    ASSERT_EQ(c.flags, Block::kFlagZeroRun | Block::kFlagDeflate);
    ByteVec out(1000);
    // n is only an output here and is reused by every call below.
    uint32_t n = 0;
    // A buffer of one byte: zero-run and deflate forms are not decoded.
    EXPECT_EQ(storage::UnpackRecord(a.flags, zr.data(), uint32_t(zr.size()), out.data(), 1, n),
              storage::UnpackStatus::kOk);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(storage::UnpackRecord(b.flags, df.data(), uint32_t(df.size()), out.data(), 1, n),
              storage::UnpackStatus::kOk);
    EXPECT_EQ(n, 1u);
    // Too small: what fit, marked truncated.
    EXPECT_EQ(storage::UnpackRecord(b.flags, df.data(), uint32_t(df.size()), out.data(), 10, n),
              storage::UnpackStatus::kTruncated);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(ByteVec(out.begin(), out.begin() + 10), ByteVec(text.begin(), text.begin() + 10));
    EXPECT_EQ(storage::UnpackRecord(c.flags, zd.data(), uint32_t(zd.size()), out.data(), 100, n),
              storage::UnpackStatus::kTruncated);
    EXPECT_EQ(n, 100u);
    // Flags 0 means stored as is, so the raw record itself is the stored form, cut at 100 bytes.
    EXPECT_EQ(storage::UnpackRecord(0, record.data(), uint32_t(record.size()), out.data(), 100, n),
              storage::UnpackStatus::kTruncated);
    EXPECT_EQ(n, 100u);
    // Damaged deflate data are a data error.
    ByteVec broken = df;
    // Bytes 2 and 3 lie past zlib's two-byte header, so the damage falls inside the compressed
    // stream.
    broken[2] ^= 0x55;
    broken[3] ^= 0x55;
    EXPECT_EQ(storage::UnpackRecord(b.flags, broken.data(), uint32_t(broken.size()), out.data(), 1000, n),
              storage::UnpackStatus::kDataError);
}

}  // namespace
}  // namespace bftest
