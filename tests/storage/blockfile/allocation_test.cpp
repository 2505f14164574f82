// Freeing blocks and finding room: the edge cases of merging, splitting, cutting
// and appending, the refusals, and the random window of large tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "storage/blockfile/allocation.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fixture.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

class Allocation : public BlockFileTest {
protected:
    // Writes records of `length` raw bytes (below 20 bytes they are stored as
    // they are: a block of length + 16) under the given numbers.
    void WriteRaw(DataFile& f, std::initializer_list<uint32_t> numbers, uint32_t length = 16)
    {
        // Write must return 1 and leave the number unchanged, so each record ends up under exactly
        // the number it was asked for.
        for (uint32_t n : numbers) {
            uint32_t m = n;
            ASSERT_EQ(f.Write(m, Random(length, n)), 1);
            ASSERT_EQ(m, n);
        }
    }
    // The 16-byte header is copied straight from the file image instead of going through the
    // reading routines, so the tests see what is actually stored.
    Block HeaderAt(DataFile& f, uint32_t offset)
    {
        Block b;
        std::memcpy(b.bytes, f.t->file.imageData + offset, 16);
        return b;
    }
};

// Blocks start after an 84-byte file header. Once the only block is freed, the file shrinks back
// to that header, and the entry count, the freed count and the last-block offset all drop to zero.
TEST_F(Allocation, FreeingTheOnlyBlockCutsTheFileTo84Bytes)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("ONE.DTA")));
    WriteRaw(f, {10});
    ASSERT_TRUE(f.Delete(10));
    EXPECT_EQ(f.Known(), 84u);
    EXPECT_EQ(kvtest::ReadFile(Path("ONE.DTA")).size(), 84u);
    EXPECT_EQ(f.t->m_BATAnzNew, 0u);
    EXPECT_EQ(f.t->m_BATFreiNew, 0u);
    EXPECT_EQ(f.t->letzterSatz, 0u);
    EXPECT_EQ(CheckBlockFile(f), "");
}

// Each record takes a 32-byte block (16 bytes of header, 16 of data), so record 10 is at 84 and
// record 11 at 116. Freeing 11, then 13, then 12 leaves one 96-byte free block. It is listed under
// number 11 at bat index 10, because bat indexes are the number minus 1, and the entries for 12
// and 13 become empty.
TEST_F(Allocation, ThreeBlocksMergeIntoOneListedUnderTheFirstNumber)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("MERGE.DTA")));
    WriteRaw(f, {10, 11, 12, 13, 14});
    ASSERT_TRUE(f.Delete(11));
    ASSERT_TRUE(f.Delete(13));
    ASSERT_TRUE(f.Delete(12));
    const uint32_t at11 = 84 + 32;
    const Block b = HeaderAt(f, at11);
    EXPECT_TRUE(b.IsFree());
    EXPECT_EQ(b.Kette(), 96u);
    EXPECT_EQ(b.TextNr(), 11u);
    EXPECT_EQ(b.NrByt(), 0u);
    // Record 14's header is at 116 + 96 = 212, and its back link spans the whole merged block.
    EXPECT_EQ(HeaderAt(f, at11 + 96).KettZ(), 96u);  // record 14 links back over all three
    EXPECT_EQ(f.t->bat[10], BATElement::Freed(at11));
    EXPECT_TRUE(f.t->bat[11].IsEmpty());
    EXPECT_TRUE(f.t->bat[12].IsEmpty());
    EXPECT_EQ(f.t->m_BATFreedNew, 1u);
    EXPECT_EQ(CheckBlockFile(f), "");
}

// The blocks of records 10 to 13 are at 84, 116, 148 and 180. When 13 is freed, the file is cut at
// the end of record 10 (116), which also drops the listed free blocks of 11 and 12. The last block
// is then 84, and 10 entries remain.
TEST_F(Allocation, FreeingTheLastBlockCutsBackPastListedFreeBlocks)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("CUT.DTA")));
    WriteRaw(f, {10, 11, 12, 13});
    ASSERT_TRUE(f.Delete(11));
    ASSERT_TRUE(f.Delete(12));
    ASSERT_TRUE(f.Delete(13));
    EXPECT_EQ(f.Known(), 84u + 32);
    EXPECT_EQ(kvtest::ReadFile(Path("CUT.DTA")).size(), 116u);
    EXPECT_EQ(f.t->letzterSatz, 84u);
    EXPECT_EQ(f.t->m_BATAnzNew, 10u);
    EXPECT_EQ(f.t->m_BATFreedNew, 0u);
    EXPECT_EQ(CheckBlockFile(f), "");
}

// A free block of s + 72 bytes is taken whole, one of s + 73 bytes is split.
struct FitCase {
    const char* reason;
    uint32_t freedLength;  // raw bytes of the record whose block is freed
    bool split;
};

TEST_F(Allocation, FreeBlockOfSPlus72IsTakenWholeAndOfSPlus73IsSplit)
{
    const FitCase cases[] = {
        {"s + 72: the remainder of 56 bytes is too small", 10 + 56, false},
        {"s + 73: a remainder of 57 bytes is split off", 10 + 57, true},
        {"exactly s + 16: no slack at all", 10, false},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.reason);
        DataFile f;
        ASSERT_TRUE(f.Create(Path("FIT.DTA")));
        uint32_t n = 10;
        ASSERT_EQ(f.Write(n, Random(c.freedLength, 1)), 1);  // random bytes stay unpacked
        WriteRaw(f, {11});
        ASSERT_TRUE(f.Delete(10));
        // L is the full size of the freed block, its 16-byte header included.
        const uint32_t L = c.freedLength + 16;
        uint32_t m = 0;
        ASSERT_EQ(f.Write(m, Random(10, 2)), 1);  // stored length s = 10
        // The new record goes into the freed block at 84, not at the end of the file.
        EXPECT_EQ(f.t->bat[m - 1], BATElement::Used(84));
        const Block placed = HeaderAt(f, 84);
        if (c.split) {
            // After the split, the placed block is 26 bytes long, and the rest starts at 110 with
            // L - 26 bytes (57 here), a back link of 26, and number 10, which is listed at bat
            // index 9.
            EXPECT_EQ(placed.Kette(), 26u);
            const Block rest = HeaderAt(f, 84 + 26);
            EXPECT_TRUE(rest.IsFree());
            EXPECT_EQ(rest.Kette(), L - 26);
            EXPECT_EQ(rest.KettZ(), 26u);
            EXPECT_EQ(rest.TextNr(), 10u);
            EXPECT_EQ(f.t->bat[9], BATElement::Freed(84 + 26));
        } else {
            // When the block is taken whole, it keeps its full length L and no freed entries are
            // left.
            EXPECT_EQ(placed.Kette(), L);
            EXPECT_EQ(f.t->m_BATFreedNew, 0u);
        }
        EXPECT_EQ(CheckBlockFile(f), "");
    }
}

// Record 5 (200 + 16 = 216 bytes) is freed and listed under its own number. Writing number 5 again
// splits that block at 84 and moves the 190-byte rest to number 11, because 5 is now in use.
TEST_F(Allocation, AFreeBlockListedUnderATablesOwnNumberMovesToAFreshNumberWhenTheRecordReturns)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("OWN.DTA")));
    uint32_t n = 5;
    ASSERT_EQ(f.Write(n, Random(200, 5)), 1);
    WriteRaw(f, {10});
    ASSERT_TRUE(f.Delete(5));  // the free block is listed under 5
    n = 5;
    ASSERT_EQ(f.Write(n, Random(10, 6)), 1);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(f.t->bat[4], BATElement::Used(84));         // the free block was split for it
    EXPECT_EQ(f.t->bat[10], BATElement::Freed(84 + 26));  // its rest, listed under 11
    EXPECT_EQ(CheckBlockFile(f), "");
}

TEST_F(Allocation, WithoutFreedEntriesEveryBlockIsAppended)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("APPEND.DTA")));
    // Each block is appended behind the one before, so the offsets grow by 5 + n + 16: number 10
    // goes to 84 and number 11 to 84 + 31 = 115.
    uint32_t expected = 84;
    for (uint32_t n = 10; n < 20; ++n) {
        uint32_t m = 0;
        ASSERT_EQ(f.Write(m, Random(5 + n, n)), 1);
        EXPECT_EQ(f.t->bat[m - 1], BATElement::Used(expected));
        EXPECT_EQ(f.t->letzterSatz, expected);
        expected += 5 + n + 16;
    }
    EXPECT_EQ(f.Known(), expected);
    EXPECT_EQ(CheckBlockFile(f), "");
}

TEST_F(Allocation, FreeingABlockThatIsFreeAlreadyStopsWithError121)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("TWICE.DTA")));
    WriteRaw(f, {10, 11, 12});
    ASSERT_TRUE(f.Delete(11));
    const std::string before = kvtest::ReadFile(Path("TWICE.DTA"));
    const std::vector<BATElement> entries(f.t->bat, f.t->bat + f.t->m_BATAnzNew);
    // The expected message carries the offset 116 and word 3 of the header with 0x1000 set.
    // Afterwards, the file bytes and every BAT entry must be exactly as before the refused second
    // free.
    boxes_.ExpectContaining(ErrorPrefix(121) + "116|" + std::to_string(0x1000u | HeaderAt(f, 116).Word(3)), ui::IDOK);
    EXPECT_FALSE(FileUnit_Loesche(*f.t, 116, false, 11, Ctx()));
    EXPECT_EQ(kvtest::ReadFile(Path("TWICE.DTA")), before);
    EXPECT_EQ(std::vector<BATElement>(f.t->bat, f.t->bat + f.t->m_BATAnzNew), entries);
    EXPECT_EQ(CheckBlockFile(f), "");
}

TEST_F(Allocation, StaleLastBlockIsFoundAgainByTheChainBeforeAppending)
{
    struct Case {
        const char* reason;
        uint32_t stale;
    } cases[] = {{"points at the first block", 84}, {"points at the middle block", 116}, {"not set", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        DataFile f;
        ASSERT_TRUE(f.Create(Path("STALE.DTA")));
        WriteRaw(f, {10, 11, 12});
        const std::string before = kvtest::ReadFile(Path("STALE.DTA"));
        // A wrong last-block offset is reported with error 181 and its value. The chain is then
        // walked to find the real last block at 148, so the new block still goes to 180 = 84 + 3 *
        // 32, with a back link of 32.
        f.t->letzterSatz = c.stale;
        boxes_.ExpectContaining(ErrorPrefix(181) + std::to_string(c.stale) + "|", ui::IDOK);
        uint32_t n = 0;
        ASSERT_EQ(f.Write(n, Random(16, 7)), 1);
        EXPECT_EQ(f.t->bat[n - 1], BATElement::Used(180));  // behind the three blocks
        EXPECT_EQ(HeaderAt(f, 180).KettZ(), 32u);
        const std::string after = kvtest::ReadFile(Path("STALE.DTA"));
        EXPECT_EQ(after.compare(84, 96, before, 84, 96), 0);  // the three blocks untouched
        EXPECT_EQ(CheckBlockFile(f), "");
        boxes_.Verify();
    }
}

TEST_F(Allocation, ABackLinkThatCannotBeRightIsRefusedBeforeAnyWrite)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("LINK.DTA")));
    WriteRaw(f, {10, 11, 12});
    Block b = HeaderAt(f, 116);
    // The CRC is recomputed so the header still passes its check; only the cleared back link is
    // wrong. Freeing must then fail with error 127, naming 116 and the block before it at 84,
    // before anything is written.
    b.SetKettZ(0);  // only the first block may have none
    b.SetCRC();
    ASSERT_TRUE(PutBlock(*f.t, b, 116, true, true, Ctx()));
    const std::string before = kvtest::ReadFile(Path("LINK.DTA"));
    boxes_.ExpectContaining(ErrorPrefix(127) + "116|84|", ui::IDOK);
    EXPECT_FALSE(FileUnit_Loesche(*f.t, 116, false, 11, Ctx()));
    EXPECT_EQ(kvtest::ReadFile(Path("LINK.DTA")), before);
}

TEST_F(Allocation, AppendingPastTwoGibibytesIsRefusedWithNothingWritten)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("FULL.DTA")));
    WriteRaw(f, {10});
    const int32_t known = f.t->file.knownSize[0];
    // With the known size just below 2^31, appending a 16-byte block plus its header would go past
    // the 32-bit signed limit. The real size is restored afterwards so that CheckBlockFile checks
    // the actual file.
    f.t->file.knownSize[0] = int32_t(0x7FFFFFF0);
    boxes_.ExpectContaining(ErrorPrefix(546), ui::IDOK);
    uint32_t offset = 0;
    Block h;
    EXPECT_FALSE(FileSub_NeuerPlatz(*f.t, offset, 16, 16, 0, 0, 11, h, nullptr, Ctx()));
    f.t->file.knownSize[0] = known;
    EXPECT_EQ(kvtest::ReadFile(Path("FULL.DTA")).size(), size_t(known));
    EXPECT_EQ(CheckBlockFile(f), "");
}

TEST_F(Allocation, NumbersAboveTheLimitGetNoPlace)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("LIMIT.DTA")));
    // Number 100,000,000 is refused with error 547, and the file stays at its 84-byte header.
    boxes_.ExpectContaining(ErrorPrefix(547) + "100000000|", ui::IDOK);
    uint32_t offset = 0;
    Block h;
    EXPECT_FALSE(FileSub_NeuerPlatz(*f.t, offset, 16, 16, 0, 0, 100'000'000, h, nullptr, Ctx()));
    EXPECT_EQ(f.Known(), 84u);
}

// Over 100,000 freed entries only one window of 1/256 of them is looked at,
// chosen by the platform's random source.
TEST_F(Allocation, LargeTablesScanOneRandomWindow)
{
    constexpr uint32_t kFree = 120'000;
    // Numbers 10 .. kFree + 9 each list a free block of 32 bytes; a used block ends the file.
    std::string file(84, '\0');
    file[60] = 7;
    uint32_t prev = 0;
    for (uint32_t i = 0; i <= kFree; ++i) {
        Block b;
        // The final block is used so the file does not end in free blocks, which would otherwise
        // be cut off when the file is opened.
        const bool used = i == kFree;
        if (!used)
            b.SetKennZFlag(Block::kFlagFree);
        b.Build(32, prev, 0, 10 + i, 0, 0);
        file.append(reinterpret_cast<const char*>(b.bytes), 16);
        file.append(16, '\0');
        prev = 32;
    }
    kvtest::WriteFile(Path("WINDOW.DTA"), file);
    DataFile f;
    ASSERT_TRUE(f.Open(Path("WINDOW.DTA")));
    ASSERT_EQ(f.t->m_BATFreedNew, kFree);

    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    // The random source gives a first byte of 200 and zeros after it, which selects window 200.
    hooks.randomBytes = [](void* p, size_t n) { std::memset(p, 0, n), static_cast<uint8_t*>(p)[0] = 200; };
    platform::SetSystemHooks(hooks);
    uint32_t offset = 0;
    Block h;
    // A 16-byte record needs exactly 32 bytes, the size of every free block, so the first block in
    // the window is taken.
    const bool ok = FileSub_NeuerPlatz(*f.t, offset, 16, 16, 0, 0, kFree + 10, h, nullptr, Ctx());
    platform::ResetSystemHooks();
    ASSERT_TRUE(ok);
    // Freed indexes 9 .. kFree + 8 (hi = the count); window 200 of 256 starts at
    // 9 + 200 * ((count - 9) / 256) and its first block fits exactly.
    const uint32_t count = f.t->m_BATAnzNew;
    // For a count of 120,010, (120,010 - 9) / 256 is 468, so the window starts at freed index 9 +
    // 93,600 = 93,609, whose block is at 84 + 32 * 93,600.
    const uint32_t first = 9 + 200 * ((count - 9) / 256);
    EXPECT_EQ(offset, 84 + 32 * (first - 9));
    EXPECT_EQ(h.Kette(), 32u);
}

}  // namespace
}  // namespace bftest
