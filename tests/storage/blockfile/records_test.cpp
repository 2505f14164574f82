// The byte layout of the data file header, the block header and the record-number
// entry, checked against bytes written by hand and a bitwise CRC of the test's own.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/blockfile/batelement.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/dtakopf.h"
#include "storage/blockfile/fixture.h"
#include "storage/index/indexdeskriptor.h"
#include "support/bitcrc.h"

namespace {

// The 84-byte header's integers are stored little-endian at fixed offsets: the first record at 24,
// the date at 32 (year in two bytes, then month, then day) and the time at 37.
TEST(DTAKopf, FieldsLieAtTheirOffsetsLittleEndian)
{
    DTAKopf k;
    k.SetErsterSatz(84);
    k.SetCreationDate(PackedDate(31, 12, 2024));
    k.SetCreationTime(PackedTime(23, 59, 58));
    k.SetLetzterSatz(0x01020304);
    k.SetFileSize(0xA0B0C0D0);
    // Stored as two's complement: -2 becomes FE FF FF FF.
    k.SetChangeCount(-2);
    k.SetVersion(7);
    k.SetChangeCount2(0x11223344);

    uint8_t want[84] = {};
    want[24] = 84;
    want[32] = 0xE8, want[33] = 0x07, want[34] = 12, want[35] = 31;  // 2024 = 0x07E8
    want[37] = 23, want[38] = 59, want[39] = 58;
    want[40] = 0x04, want[41] = 0x03, want[42] = 0x02, want[43] = 0x01;
    want[48] = 0xD0, want[49] = 0xC0, want[50] = 0xB0, want[51] = 0xA0;
    want[56] = 0xFE, want[57] = 0xFF, want[58] = 0xFF, want[59] = 0xFF;
    want[60] = 7;
    want[64] = 0x44, want[65] = 0x33, want[66] = 0x22, want[67] = 0x11;
    // Comparing all 84 bytes shows whether a setter also touched bytes outside its field.
    EXPECT_EQ(std::memcmp(k.bytes, want, 84), 0);

    // The getters must return what the setters stored.
    EXPECT_EQ(k.ErsterSatz(), 84u);
    EXPECT_EQ(k.CreationDate().year, 2024);
    EXPECT_EQ(k.CreationDate().month, 12);
    EXPECT_EQ(k.CreationDate().day, 31);
    EXPECT_EQ(k.CreationTime().second, 58);
    EXPECT_EQ(k.LetzterSatz(), 0x01020304u);
    EXPECT_EQ(k.FileSize(), 0xA0B0C0D0u);
    EXPECT_EQ(k.ChangeCount(), -2);
    EXPECT_EQ(k.Version(), 7);
    EXPECT_EQ(k.ChangeCount2(), 0x11223344);
}

TEST(DTAKopf, FreshHeaderIsZeroButVersionDateAndTime)
{
    // Only the version (7), the date and the time are nonzero. The year 2025 is 0x07E9.
    const DTAKopf k = DTAKopf::Fresh(PackedDate(2, 3, 2025), PackedTime(4, 5, 6));
    uint8_t want[84] = {};
    want[32] = 0xE9, want[33] = 0x07, want[34] = 3, want[35] = 2;
    want[37] = 4, want[38] = 5, want[39] = 6;
    want[60] = 7;
    EXPECT_EQ(std::memcmp(k.bytes, want, 84), 0);
}

TEST(Block, FieldsComeFromTheirBitsOfTheFourWords)
{
    // Kette 0x12345, KettZ 0xABCDE (low 0xCDE in word 0, high 0xAB in word 2),
    // TextNr 0x0765_4321, NrByt 0x0F00F, KennZ 0x9A5, flags 0x2000, LaengeByte 0x77.
    const uint8_t raw[16] = {0x45, 0x23, 0xE1, 0xCD, 0x21, 0x43, 0x65, 0x07,
                             0x0F, 0xF0, 0xB0, 0x0A, 0xA5, 0x29, 0x77, 0x00};
    Block b;
    std::memcpy(b.bytes, raw, 16);
    EXPECT_EQ(b.Kette(), 0x12345u);
    EXPECT_EQ(b.KettZ(), 0xABCDEu);
    EXPECT_EQ(b.TextNr(), 0x07654321u);
    EXPECT_EQ(b.NrByt(), 0x0F00Fu);
    EXPECT_EQ(b.ReserveBits(), 0u);
    EXPECT_EQ(b.KennZ(), 0x9A5u);
    EXPECT_EQ(b.KennZFlag(), 0x2000u);
    EXPECT_EQ(b.LaengeByte(), 0x77);
    EXPECT_TRUE(b.KennZEquals(0xF9A5));  // compared in 12 bits
    EXPECT_TRUE(b.LaengeByteEquals(0x77));
    EXPECT_FALSE(b.IsFree());

    Block c;
    c.SetKennZFlag(0x2000);
    // The arguments run Kette, KettZ, NrByt, word 1, LaengeByte, KennZ. The flag set beforehand
    // must survive Build.
    c.Build(0x12345, 0xABCDE, 0x0F00F, 0x07654321, 0x77, 0x9A5);
    uint8_t want[16];
    std::memcpy(want, raw, 16);
    // The last byte is the low byte of a bitwise CRC-32 over the first 15 bytes; the raw bytes
    // leave it 0.
    want[15] = uint8_t(kvtest::BitCrc32(raw, 15));
    EXPECT_EQ(std::memcmp(c.bytes, want, 16), 0);
    EXPECT_TRUE(c.CRCMatches());
}

TEST(Block, KetteZeroReadsAsNineHundredNinetyNineMillion)
{
    Block b;
    EXPECT_EQ(b.KetteRaw(), 0u);
    // A raw Kette of 0 reads as 999,999,999, which is why the last validity case can never fit a
    // file.
    EXPECT_EQ(b.Kette(), 999'999'999u);
}

TEST(Block, BuildKeepsTheFlagsClearsReserveBitsAndSetsTheCrcLast)
{
    Block b;
    // Sets the top four bits of word 2. Build must leave ReserveBits at 0 while keeping the free
    // flag.
    b.SetWord(2, 0xF0000000);
    b.SetKennZFlag(Block::kFlagFree);
    b.Build(100, 0, 5, 12, 0, 0);
    EXPECT_EQ(b.ReserveBits(), 0u);
    EXPECT_TRUE(b.IsFree());
    EXPECT_EQ(b.CRC(), uint8_t(kvtest::BitCrc32(b.bytes, 15)));
}

// A header at `offset` in a file of `size` bytes, valid unless a row spoils it.
struct ValidityCase {
    const char* reason;
    uint32_t offset, size, kette, kettZ, nrByt, word1, word2OrBits;
    bool spoilCrc;
    bool valid;
};

// Worked rules: offset + Kette must not exceed the size (184 + 116 = 300). Offset - KettZ must not
// fall below 84. NrByt must not exceed Kette - 16. Word 1 must stay below 0x1FFFFFFF. No reserve
// bit may be set, and the CRC must match.
TEST(Block, ValidityRulesOneByOne)
{
    const ValidityCase cases[] = {
        {"sound block at 84", 84, 200, 116, 0, 100, 10, 0, false, true},
        {"ends exactly at the file size", 184, 300, 116, 100, 0, 10, 0, false, true},
        {"1: passes the file end by one", 184, 299, 116, 100, 0, 10, 0, false, false},
        {"2: back link longer than the offset", 100, 300, 16, 101, 0, 10, 0, false, false},
        {"2: previous block would start before 84", 100, 300, 16, 20, 0, 10, 0, false, false},
        {"3: stored bytes do not fit the chain", 84, 300, 116, 0, 101, 10, 0, false, false},
        {"3: stored bytes fill the chain exactly", 84, 300, 116, 0, 100, 10, 0, false, true},
        {"4: word 1 at 0x1FFFFFFF", 84, 300, 116, 0, 0, 0x1FFFFFFF, 0, false, false},
        {"4: word 1 just below", 84, 300, 116, 0, 0, 0x1FFFFFFE, 0, false, true},
        {"5: a reserve bit set, CRC renewed", 84, 300, 116, 0, 0, 10, 0x10000000, false, false},
        {"6: the CRC byte does not match", 84, 300, 116, 0, 0, 10, 0, true, false},
        {"Kette 0 never fits", 84, 1000000, 0, 0, 0, 10, 0, false, false},
    };
    for (const ValidityCase& c : cases) {
        Block b;
        b.Build(c.kette, c.kettZ, c.nrByt, c.word1, 0, 0);
        if (c.word2OrBits) {
            // The CRC is renewed after the reserve bit is set, so only rule 5 can reject the
            // block.
            b.SetWord(2, b.Word(2) | c.word2OrBits);
            b.SetCRC();
        }
        if (c.spoilCrc)
            b.bytes[15] ^= 1;
        EXPECT_EQ(b.IsValid(c.offset, c.size), c.valid) << c.reason;
    }
}

TEST(BATElement, EmptyUsedAndFreedEntries)
{
    EXPECT_TRUE(BATElement{}.IsEmpty());
    const BATElement used = BATElement::Used(1234);
    EXPECT_TRUE(used.IsUsed());
    EXPECT_EQ(used.Offset(), 1234u);
    const BATElement freed = BATElement::Freed(1234);
    EXPECT_TRUE(freed.IsFreed());
    // A freed entry sets the top bit over the offset: 0x80000000 | 0x4D2. Offset() still returns
    // 1234.
    EXPECT_EQ(freed.Raw(), 0x800004D2u);
    EXPECT_EQ(freed.Offset(), 1234u);
}

TEST(IndexKopf, FieldsLieAtTheirOffsets)
{
    // The 35-byte index header is laid out as: marker at 0, key length at 1, counter flag at 2,
    // running number at 3 (little-endian), free head at 7, root at 11 and data changes at 22.
    IndexKopf k;
    k.SetMarker(13);
    k.SetKeyLength(80);
    k.SetCounterFlag(1);
    k.SetRunningNumber(0x01020304);
    k.SetFreeHead(5);
    k.SetRoot(-1);
    k.SetDataChanges(7);
    uint8_t want[35] = {};
    want[0] = 13, want[1] = 80, want[2] = 1;
    want[3] = 4, want[4] = 3, want[5] = 2, want[6] = 1;
    want[7] = 5;
    // The root is -1, so all four of its bytes are 0xFF.
    want[11] = want[12] = want[13] = want[14] = 0xFF;
    want[22] = 7;
    EXPECT_EQ(std::memcmp(k.bytes, want, 35), 0);
    IndexDeskriptor d;
    d.kopf = k;
    EXPECT_EQ(d.ClusterGroesse(), 5391);
}

TEST(BDatei, StartsClosedAndEmpty)
{
    // A default BDatei holds no open handle, no record-number table and no records.
    BDatei d;
    EXPECT_EQ(d.file.handle, platform::kInvalidFileHandle);
    EXPECT_EQ(d.m_BATAnzNew, 0u);
    EXPECT_EQ(d.bat, nullptr);
    EXPECT_EQ(d.letzterSatz, 0u);
}

}  // namespace
