// Reading, writing and deleting records through the engine's operations: the
// cases of the record layer, the crash ordering of a record that moves, the
// zero-filled slack of a block, and a file fault at every write of each operation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/files/filefault.h"
#include "storage/blockfile/block.h"
#include "storage/records/access.h"
#include "storage/records/locklist.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"

namespace rectest {
namespace {

using bftest::Random;
using bftest::Text;
using bftest::ZeroRich;

class RecordIo : public RecordsTest {};

Block HeaderAt(DataFile& f, uint32_t offset)
{
    Block h;
    std::memcpy(h.bytes, f.t->file.imageData + offset, Block::kSize);
    return h;
}

TEST_F(RecordIo, NumberZeroReadsAsNewAndEmpty)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint8_t buf[8] = {7};
    uint32_t length = 99;
    bool isNew = false;
    EXPECT_EQ(FileSub_LeseBlock(*f.t, buf, 0, sizeof buf, 0, length, isNew, nullptr, Ctx()), 1);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(RecordIo, NewNumbersStartAtTenAndAnUnwrittenNumberIsLogged)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t n = 0;
    ASSERT_EQ(Write(f, n, Text(300, 1)), 1);
    EXPECT_EQ(n, 10u);
    uint32_t m = 0;
    ASSERT_EQ(Write(f, m, Text(300, 2)), 1);
    EXPECT_EQ(m, 11u);
    uint32_t own = 3;  // the table's own numbers 1..9 are written by number
    ASSERT_EQ(Write(f, own, Text(20, 3)), 1);
    EXPECT_EQ(own, 3u);
    int code = 0;
    bool isNew = false;
    EXPECT_TRUE(Read(f, 40, &code, &isNew).empty());
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(isNew);
    ASSERT_FALSE(log_.Texts().empty());
    EXPECT_NE(log_.Texts().back().find("DEBUG: Code=FilNew/Lese_Block 'NeuText': TextNr=40, Datei=T"),
              std::string::npos);
    EXPECT_EQ(Read(f, 10), Text(300, 1));
    EXPECT_EQ(Read(f, 3), Text(20, 3));
}

// The block of a record across rewrites, row by row.
TEST_F(RecordIo, BlockOfARecordAcrossRewrites)
{
    struct Case {
        uint32_t first, second;  // lengths of random (incompressible) contents
        bool last;               // the record's block is the last of the file
        bool samePlace, sameLength;
        const char* reason;
    };
    const Case cases[] = {
        {900, 300, false, true, true, "a record that shrinks keeps its block and its length"},
        {300, 900, false, false, false, "a record that grows past its block moves"},
        {300, 900, true, true, false, "the last block grows in place"},
        {500, 500, false, true, true, "the same length stays in place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::filesystem::remove(Path("T.DTA"));
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
        uint32_t n = 0, after = 0;
        ASSERT_EQ(Write(f, n, Random(c.first, 1)), 1);
        if (!c.last) {
            ASSERT_EQ(Write(f, after, Random(100, 2)), 1);
        }
        const uint32_t before = OffsetOf(f, n);
        const uint32_t kette = HeaderAt(f, before).Kette();
        ASSERT_EQ(Write(f, n, Random(c.second, 3)), 1);
        const uint32_t now = OffsetOf(f, n);
        EXPECT_EQ(now == before, c.samePlace);
        EXPECT_EQ(HeaderAt(f, now).Kette() == kette, c.sameLength);
        if (!c.samePlace) {
            EXPECT_TRUE(HeaderAt(f, before).IsFree()) << "the old block is free";
        }
        EXPECT_EQ(Read(f, n), Random(c.second, 3));
        if (after) {
            EXPECT_EQ(Read(f, after), Random(100, 2));
        }
        EXPECT_EQ(bftest::CheckBlockFile(f), "");
    }
}

// The bytes after a record's stored form up to the end of its block are zeros on
// disk: no bytes of other records or of the buffer reach the file.
TEST_F(RecordIo, SlackOfABlockIsZeroOnDisk)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t n = 0, other = 0;
    ASSERT_EQ(Write(f, n, Random(2000, 1)), 1);
    ASSERT_EQ(Write(f, other, Random(50, 2)), 1);
    ASSERT_EQ(Write(f, n, Random(100, 3)), 1);  // shrinks in place
    const uint32_t at = OffsetOf(f, n);
    const Block h = HeaderAt(f, at);
    const std::string disk = kvtest::ReadFile(Path("T.DTA"));
    ASSERT_GE(disk.size(), at + h.Kette());
    for (uint32_t i = at + 16 + h.NrByt(); i < at + h.Kette(); ++i)
        ASSERT_EQ(disk[i], 0) << "slack byte " << i;
}

TEST_F(RecordIo, ModesOneAndTwoWithoutALockGive520BeforeAnyAccess)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t n = 0;
    ASSERT_EQ(Write(f, n, Text(100, 1)), 1);
    const int32_t changes = f.t->kopf.ChangeCount();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        boxes_.ExpectContaining(ErrorPrefix(520), 1);
        uint32_t m = n;
        EXPECT_EQ(Write(f, m, Text(100, 2), mode), 520);
        EXPECT_EQ(f.t->accessLevel, storage::kLevelNone);
        EXPECT_EQ(f.t->kopf.ChangeCount(), changes);
    }
    boxes_.ExpectContaining(ErrorPrefix(526), 1);
    EXPECT_FALSE(Loesche_Block(*f.t, n, 1, Ctx()));
    EXPECT_EQ(Read(f, n), Text(100, 1));
}

TEST_F(RecordIo, ModeOneGivesTheLockUpModeTwoKeepsIt)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t n = 0;
    ASSERT_EQ(Write(f, n, Text(100, 1)), 1);
    ASSERT_EQ(FileSub_SperreSatz(*f.t, n, nullptr, Ctx()), 1);
    ASSERT_EQ(Write(f, n, Text(120, 2), 2), 1);
    EXPECT_TRUE(FileSub_IstSatzGesperrt(*f.t, n));
    ASSERT_EQ(Write(f, n, Text(130, 3), 1), 1);
    EXPECT_FALSE(FileSub_IstSatzGesperrt(*f.t, n));
    ASSERT_EQ(FileSub_SperreSatz(*f.t, n, nullptr, Ctx()), 1);
    EXPECT_TRUE(Loesche_Block(*f.t, n, 1, Ctx()));
    EXPECT_FALSE(FileSub_IstSatzGesperrt(*f.t, n));
    bool isNew = false;
    Read(f, n, nullptr, &isNew);
    EXPECT_TRUE(isNew);
}

// A stored form whose check does not match: 191, the read answers 270, and
// nothing in the file changes.
TEST_F(RecordIo, ABrokenCheckGives191And270AndLeavesTheFile)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t n = 0;
    ASSERT_EQ(Write(f, n, Random(400, 1)), 1);
    const uint32_t at = OffsetOf(f, n);
    f.t->file.imageData[at + 16 + 5] ^= 0x40;  // a stored byte, header untouched
    const std::string before = kvtest::ReadFile(Path("T.DTA"));
    boxes_.ExpectContaining(ErrorPrefix(191), 1);
    int code = 0;
    EXPECT_TRUE(Read(f, n, &code).empty());
    EXPECT_EQ(code, 270);
    EXPECT_EQ(kvtest::ReadFile(Path("T.DTA")), before);
}

TEST_F(RecordIo, AOneByteBufferCopiesNothingOfACodedRecord)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t n = 0;
    ASSERT_EQ(Write(f, n, ZeroRich(500, 1)), 1);
    uint8_t one = 0x55;
    uint32_t length = 0;
    bool isNew = true;
    EXPECT_EQ(FileSub_LeseBlock(*f.t, &one, n, 1, 0, length, isNew, nullptr, Ctx()), 1);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(one, 0);
}

// A write fault at every write of a growing, a new and a deleted record: the
// operation fails, the file stays sound, and every record keeps its contents.
TEST_F(RecordIo, AFaultAtEveryWriteLosesNothing)
{
    struct Op {
        const char* name;
        int kind;  // 0 grow and move, 1 new record, 2 delete, 3 shrink in place
    };
    const Op ops[] = {{"grow", 0}, {"new", 1}, {"delete", 2}, {"shrink", 3}};
    const platform::FaultAction actions[] = {platform::FaultAction::kFail, platform::FaultAction::kTornFail};
    for (const Op& op : ops) {
        for (platform::FaultAction action : actions) {
            for (uint32_t k = 1;; ++k) {
                SCOPED_TRACE(std::string(op.name) + " write " + std::to_string(k));
                std::filesystem::remove(Path("T.DTA"));
                DataFile f;
                ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
                std::vector<uint32_t> numbers;
                for (uint32_t i = 0; i < 6; ++i) {
                    uint32_t n = 0;
                    ASSERT_EQ(Write(f, n, Random(200 + 50 * i, i)), 1);
                    numbers.push_back(n);
                }
                ASSERT_TRUE(Loesche_Block(*f.t, numbers[3], 3, Ctx()));
                boxes_.SetUnexpectedAnswer(1);
                platform::FileFault fault;
                fault.nth = k;
                fault.action = action;
                bool ok;
                uint32_t hits;
                {
                    platform::ScopedFileFault scoped(fault);
                    uint32_t n = op.kind == 0 || op.kind == 3 ? numbers[1] : 0;
                    if (op.kind == 2)
                        ok = Loesche_Block(*f.t, numbers[2], 3, Ctx());
                    else
                        ok = Write(f, n, Random(op.kind == 0 ? 2000 : op.kind == 3 ? 60 : 300, 99)) == 1;
                    hits = platform::FileFaultHits();
                }
                boxes_.backend().Clear();
                // After a failure the engine's view and the file agree, and a fresh
                // open sees the same.
                // (A failed zero-fill of a freed block is allowed: it is not data.)
                EXPECT_EQ(bftest::CheckBlockFile(f, !ok, false), "");
                CloseTable(f);
                ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
                EXPECT_EQ(bftest::CheckBlockFile(f, true, false), "");
                const uint32_t target = op.kind == 2 ? 2 : op.kind == 1 ? 99 : 1;
                for (uint32_t i = 0; i < numbers.size(); ++i) {
                    if (i == 3)
                        continue;
                    const std::vector<uint8_t> got = Read(f, numbers[i]);
                    if (i != target) {
                        EXPECT_EQ(got, Random(200 + 50 * i, i)) << "record " << numbers[i];
                        continue;
                    }
                    // The record the operation changes: old or new, never damaged.
                    // A failure of the header write after the record's own write
                    // reports failure although the change is done.
                    const std::vector<uint8_t> changed =
                        op.kind == 2 ? std::vector<uint8_t>{} : Random(op.kind == 0 ? 2000 : 60, 99);
                    if (ok)
                        EXPECT_EQ(got, changed) << "record " << numbers[i];
                    else
                        EXPECT_TRUE(got == changed || got == Random(200 + 50 * i, i)) << "record " << numbers[i];
                }
                boxes_.backend().Clear();
                if (hits == 0)
                    break;  // the operation made fewer writes than k
            }
        }
    }
}

// The call's own access end flushes the data file. When that flush fails, the
// record stays as written (nothing is undone) but the call fails with its code
// and box 105, and the flush is not taken as done: the next access's end (a
// read here) flushes again, and once it succeeds no later access flushes.
TEST_F(RecordIo, AFailedFlushAtTheAccessEndFailsTheCallAndIsTriedAgain)
{
    struct Case {
        const char* name;
        int op;      // 0 rewrite in place, 1 rewrite that moves, 2 create, 3 delete
        int result;  // the call's result with the failed flush (delete: 0 for false)
    };
    const Case cases[] = {
        {"in place", 0, 518},
        {"moved to a new block", 1, 554},
        {"created", 2, 554},
        {"deleted", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFile f;
        const std::string path = Path(std::string("F") + std::to_string(c.op) + ".DTA");
        ASSERT_TRUE(OpenTable(f, path, true));
        std::vector<uint32_t> numbers(3, 0);
        for (uint32_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(Write(f, numbers[i], Random(300, i)), 1);
        const uint32_t target = numbers[1];
        const std::vector<uint8_t> wanted = c.op == 0 ? Random(280, 9) : c.op == 1 ? Random(900, 9) : Random(200, 9);
        uint32_t n = c.op == 2 ? 0 : target;
        boxes_.ExpectContaining(ErrorPrefix(105), 1);
        {
            platform::ScopedFileFault fault({platform::FileOp::kFlush, "F?.DTA", 1});
            int result = 0;
            if (c.op == 3)
                result = Loesche_Block(*f.t, n, 3, Ctx()) ? 1 : 0;
            else
                result = Write(f, n, wanted);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(platform::FileFaultHits(), 1u);
        }
        boxes_.Verify();
        {
            platform::ScopedFileFault count({platform::FileOp::kFlush, "F?.DTA", 0});
            EXPECT_EQ(Read(f, numbers[0]), Random(300, 0));
            EXPECT_EQ(platform::FileFaultMatches(), 1u) << "the next access's end flushes again";
            EXPECT_EQ(Read(f, numbers[2]), Random(300, 2));
            EXPECT_EQ(platform::FileFaultMatches(), 1u) << "once flushed, no access flushes again";
        }
        // Nothing undone: the record reads as written, also after a reopen.
        for (int pass = 0; pass < 2; ++pass) {
            bool isNew = false;
            const std::vector<uint8_t> got = Read(f, n, nullptr, &isNew);
            if (c.op == 3) {
                EXPECT_TRUE(isNew);
            } else {
                EXPECT_EQ(got, wanted);
            }
            CloseTable(f);
            if (pass == 0) {
                ASSERT_TRUE(OpenTable(f, path));
            }
        }
    }
}

}  // namespace
}  // namespace rectest
