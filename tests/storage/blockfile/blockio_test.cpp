// Reading and writing one block header with its ordered checks and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/blockfile/blockio.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fixture.h"
#include "storage/blockfile/state.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

class BlockIO : public BlockFileTest {
protected:
    // Two blocks of 32 bytes (records 10 and 11); known size 148; tolerance 8.
    void SetUp() override
    {
        // The blocks land at 84 and 116; each is a 16-byte header followed by 16 bytes of data, so
        // the second block ends exactly at the known size.
        ASSERT_TRUE(f_.Create(Path("BLOCKS.DTA")));
        for (uint32_t n : {10u, 11u}) {
            uint32_t m = n;
            ASSERT_EQ(f_.Write(m, Random(16, n)), 1);
        }
        // With this tolerance a chain may reach up to 8 bytes past the known size, so a block at
        // 116 may claim a length of at most 40.
        f_.t->fitTolerance = 8;
    }
    // Only the 16 header bytes in the image are overwritten; the data after them stays as it was.
    void Spoil(uint32_t offset, const Block& b) { std::memcpy(f_.t->file.imageData + offset, b.bytes, 16); }
    // The header is copied out of the image so that a case can keep it and put it back after
    // spoiling it.
    Block At(uint32_t offset)
    {
        Block b;
        std::memcpy(b.bytes, f_.t->file.imageData + offset, 16);
        return b;
    }
    std::string Name() { return storage::PoolText(f_.t->file.fileName); }

    DataFile f_;
};

TEST_F(BlockIO, ASoundHeaderIsCopiedAndPointedAt)
{
    Block b;
    ASSERT_TRUE(FileSub_GetBlock(*f_.t, b, 116, Ctx()));
    EXPECT_EQ(b.TextNr(), 11u);
    EXPECT_EQ(b.KettZ(), 32u);
    // The pointer form hands back the header's own place in the image, not a copy.
    const Block* p = FileSub_GetBlockZeiger(*f_.t, 116, Ctx());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(p), f_.t->file.imageData + 116);
}

// Each case spoils one thing; the first check that fails names the error.
struct CheckCase {
    const char* reason;
    uint32_t offset;
    // A null function leaves the header as it is, for a case that fails on its offset alone.
    void (*spoil)(Block&);
    int error;
    int insertCount;  // inserts checked: offset, then as the error lists
};

TEST_F(BlockIO, TheChecksRunInOrderAndNameTheirErrors)
{
    const uint32_t K = 148;
    const CheckCase cases[] = {
        {"header at K - 15 lies partly beyond the known size", K - 15, nullptr, 265, 0},
        {"old LZW block, even with a wrong CRC byte", 116, [](Block& b) { b.SetKennZFlag(0x8000); }, 109, 0},
        {"wrong CRC byte", 116,
         [](Block& b) {
             // The CRC byte is set one bit off the right value for the changed header, so no
             // earlier check fails.
             b.SetTextNr(12);
             b.bytes[15] = b.ComputeCRC() ^ 1;
         },
         189, 0},
        {"one byte beyond the tolerance", 116,
         [](Block& b) {
             // 116 + 41 = 157, one byte past 148 + 8 = 156.
             b.SetKette(32 + 8 + 1);
             b.SetCRC();
         },
         111, 0},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.reason);
        // An offset of 133 or more cannot be read as a whole header, so the sound header at 116 is
        // saved instead; that case spoils nothing, so the copy goes unused.
        const Block saved = At(c.offset < K - 16 ? c.offset : 116);
        if (c.spoil) {
            Block b = saved;
            c.spoil(b);
            Spoil(c.offset, b);
        }
        const std::string known = std::to_string(K);
        // Every error names the offset first; the lines after it add the inserts in the order each
        // error lists them: 189 and 111 give the chain value, the known size and the file name,
        // and 265 the name alone.
        std::string expect = ErrorPrefix(c.error) + std::to_string(c.offset) + "|";
        if (c.error == 189)
            expect += "32|" + known + "|" + Name();
        if (c.error == 111)
            expect += "41|" + known + "|" + Name();
        if (c.error == 109)
            expect += "32768|" + Name();
        if (c.error == 265)
            expect += Name();
        boxes_.ExpectContaining(expect, ui::IDOK);
        // The second box comes from the pointer call below, which refuses the header and reports
        // again.
        boxes_.ExpectContaining(ErrorPrefix(c.error), ui::IDOK);
        Block out;
        EXPECT_FALSE(FileSub_GetBlock(*f_.t, out, c.offset, Ctx()));
        EXPECT_EQ(FileSub_GetBlockZeiger(*f_.t, c.offset, Ctx()), nullptr);
        // The silent flag keeps the boxes away, not the refusal.
        storage::BlockFiles().silent = 1;
        // No box is expected under the silent flag, yet each read still fails; Verify below
        // catches any box that is shown.
        EXPECT_FALSE(FileSub_GetBlock(*f_.t, out, c.offset, Ctx()));
        EXPECT_FALSE(storage::PeekBlock(*f_.t, out, c.offset, Ctx()));
        storage::BlockFiles().silent = 0;
        boxes_.Verify();
        // The saved header goes back so the next case starts from a sound file.
        if (c.spoil)
            Spoil(c.offset, saved);
    }
}

TEST_F(BlockIO, AKetteReachingExactlyTheToleranceBeyondTheKnownSizePasses)
{
    Block b = At(116);
    // 116 + 40 = 156 = 148 + 8, so the bound is inclusive: this is one byte less than the failing
    // case above.
    b.SetKette(32 + 8);
    b.SetCRC();
    Spoil(116, b);
    Block out;
    EXPECT_TRUE(FileSub_GetBlock(*f_.t, out, 116, Ctx()));
}

TEST_F(BlockIO, PutBlockRefusesWhatItChecks)
{
    const Block sound = At(116);
    struct Case {
        const char* reason;
        void (*spoil)(Block&);
        bool checkHeader, checkFit;
        int error;
    } cases[] = {
        {"raw Kette 8", [](Block& b) { b.SetKette(8), b.SetCRC(); }, false, false, 113},
        {"raw Kette 0 with the fit check", [](Block& b) { b.SetKette(0), b.SetCRC(); }, false, true, 114},
        {"too long with the fit check", [](Block& b) { b.SetKette(41), b.SetCRC(); }, false, true, 114},
        {"LZW flag with the header check", [](Block& b) { b.SetKennZFlag(0x8000), b.SetCRC(); }, true, false, 112},
        {"wrong CRC with the header check", [](Block& b) { b.bytes[15] ^= 1; }, true, false, 189},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Block b = sound;
        c.spoil(b);
        boxes_.ExpectContaining(ErrorPrefix(c.error) + "116|", ui::IDOK);
        // Each case turns on only the check its error belongs to; a raw Kette of 8 is refused even
        // with both checks off.
        EXPECT_FALSE(PutBlock(*f_.t, b, 116, c.checkHeader, c.checkFit, Ctx()));
        // A refused write leaves the header in the image unchanged.
        EXPECT_EQ(std::memcmp(At(116).bytes, sound.bytes, 16), 0);
        boxes_.Verify();
    }
    // Without checks a raw Kette of 0 and a wrong CRC byte are written as they are.
    Block raw = sound;
    // SetCRC is not called, so this header carries both a chain length of 0 and a stale CRC byte.
    raw.SetKette(0);
    ASSERT_TRUE(PutBlock(*f_.t, raw, 116, false, false, Ctx()));
    // Reading the file back from disk shows that the write reached it byte for byte.
    EXPECT_EQ(kvtest::ReadFile(Path("BLOCKS.DTA")).substr(116, 16),
              std::string(reinterpret_cast<char*>(raw.bytes), 16));
}

TEST_F(BlockIO, OldHeadersAreDecodedAndRefusedByTheirFlagsAndLength)
{
    // Chain length 0x2ABCDEF, back link 0x3F12345, record number 0x3ABCDEF,
    // stored count 0x2F0F0, flags 0x61 (free, zero-run, deflate).
    storage::BlockAlt old;
    // The first word holds the 26-bit chain length and, in its top 6 bits, the high bits of the
    // back link.
    const uint32_t w0 = 0x2ABCDEF | (0x3F12345u >> 20) << 26;
    // The low 20 bits of the back link, then bits 12 to 23 of the record number.
    const uint32_t w1 = (0x3F12345u & 0xFFFFF) | ((0x3ABCDEFu >> 12) & 0xFFF) << 20;
    // The stored count takes the low 18 bits, bits 24 and 25 of the record number the next two,
    // and the record number's low 12 bits the top of the word.
    const uint32_t w2 = 0x2F0F0u | ((0x3ABCDEFu >> 24) & 3) << 18 | (0x3ABCDEFu & 0xFFF) << 20;
    platform::StoreLE32(old.bytes, w0);
    platform::StoreLE32(old.bytes + 4, w1);
    platform::StoreLE32(old.bytes + 8, w2);
    old.bytes[12] = 0x61;
    EXPECT_EQ(old.Kette(), 0x2ABCDEFu);
    EXPECT_EQ(old.KettZ(), 0x3F12345u);
    EXPECT_EQ(old.TextNr(), 0x3ABCDEFu);
    EXPECT_EQ(old.NrByt(), 0x2F0F0u);

    storage::BlockAlt small;
    platform::StoreLE32(small.bytes, 20);
    small.bytes[12] = 0x21;
    // Only the 13 header bytes of an old block are placed at 100, inside the image, which makes
    // offset 112 its flag byte.
    std::memcpy(f_.t->file.imageData + 100, small.bytes, 13);
    storage::BlockAlt out;
    // 100 + 20 = 120 stays within 148 + 8, and flags 0x21 pass.
    EXPECT_TRUE(FileSub_GetBlockAlt(*f_.t, out, 100, Ctx()));
    EXPECT_EQ(out.Kette(), 20u);
    f_.t->file.imageData[112] = 0x03;  // bit 1 set: never in a sound file
    // The box lists the offset and then the flag byte.
    boxes_.ExpectContaining(ErrorPrefix(109) + "100|3", ui::IDOK);
    EXPECT_FALSE(FileSub_GetBlockAlt(*f_.t, out, 100, Ctx()));
    f_.t->file.imageData[112] = 0x01;
    platform::StoreLE32(f_.t->file.imageData + 100, 57);  // 100 + 57 > 148 + 8
    // Error 111 gives the offset, the chain length and the known size.
    boxes_.ExpectContaining(ErrorPrefix(111) + "100|57|148", ui::IDOK);
    EXPECT_FALSE(FileSub_GetBlockAlt(*f_.t, out, 100, Ctx()));
}

}  // namespace
}  // namespace bftest
