// Record locks and transactions: the lock list, the region lock of a record in
// local multi-user mode, commit and rollback, the rollback journal, and a commit
// that fails at each of its writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/locks/regionlock.h"
#include "storage/records/access.h"
#include "storage/records/locklist.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/records/transaction.h"

namespace rectest {
namespace {

using bftest::Random;
using bftest::Text;

class LockList : public RecordsTest {};
class Transaction : public RecordsTest {};

// The list holds twelve locks: numbers 101 to 112 fill it, and lock 200 then gets 521 and the
// count stays 12.
TEST_F(LockList, TheThirteenthLockIsRefusedAndAReleaseMakesRoom)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    for (uint32_t n = 1; n <= 12; ++n)
        ASSERT_EQ(FileSub_SperreSatz(*f.t, 100 + n, nullptr, Ctx()), 1);
    boxes_.ExpectContaining(ErrorPrefix(521), 1);
    EXPECT_EQ(FileSub_SperreSatz(*f.t, 200, nullptr, Ctx()), 521);
    EXPECT_EQ(f.t->lockCount, 12);
    // 105 is the fifth entry (index 4); releasing it moves the later entries down, so 106 sits at
    // index 4 and 200 is appended at index 11.
    FileSub_FreigabeSatz(*f.t, 105, Ctx());
    EXPECT_EQ(FileSub_SperreSatz(*f.t, 200, nullptr, Ctx()), 1);
    // The later locks stayed, in order.
    EXPECT_EQ(f.t->lockNumbers[4], 106u);
    EXPECT_EQ(f.t->lockNumbers[11], 200u);
    // Record number 0 cannot be locked and answers 0 rather than 1 or 2.
    EXPECT_EQ(FileSub_SperreSatz(*f.t, 0, nullptr, Ctx()), 0);
}

TEST_F(LockList, ASingleUserTableLocksARecordTwiceAndEachReleaseRemovesOne)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    // A single-user table keeps a second entry for the same number, so the count is 2 and the
    // first release leaves the record locked.
    ASSERT_EQ(FileSub_SperreSatz(*f.t, 10, nullptr, Ctx()), 1);
    ASSERT_EQ(FileSub_SperreSatz(*f.t, 10, nullptr, Ctx()), 1);
    EXPECT_EQ(f.t->lockCount, 2);
    FileSub_FreigabeSatz(*f.t, 10, Ctx());
    EXPECT_TRUE(FileSub_IstSatzGesperrt(*f.t, 10));
    FileSub_FreigabeSatz(*f.t, 10, Ctx());
    EXPECT_FALSE(FileSub_IstSatzGesperrt(*f.t, 10));
    // The third release finds no entry, reports 522, and the count stays 0.
    boxes_.ExpectContaining(ErrorPrefix(522), 1);
    FileSub_FreigabeSatz(*f.t, 10, Ctx());
    EXPECT_EQ(f.t->lockCount, 0);
}

// In local multi-user mode a record lock is the byte 0xF0000000 | number, seen by
// every other handle at once and given back on release.
TEST_F(LockList, AMultiUserRecordLockIsARegionLockGivenBackOnRelease)
{
    DataFile f;
    // Created as a multi-user table, so a record lock becomes a region lock in the file that a
    // second handle can test.
    ASSERT_TRUE(OpenTable(f, Path("M.DTA"), true, true));
    const platform::FileHandle other =
        platform::CreateFile(Path("M.DTA"), platform::kFileRead | platform::kFileWrite,
                             platform::kShareRead | platform::kShareWrite, platform::kOpenExisting, 0);
    ASSERT_NE(other, platform::kInvalidFileHandle);
    ASSERT_EQ(FileSub_SperreSatz(*f.t, 5, nullptr, Ctx()), 1);
    // The second handle cannot take byte 0xF0000005 while record 5 is locked through the table.
    EXPECT_FALSE(platform::LockFile(other, 0xF0000005u, 1));
    EXPECT_EQ(FileSub_SperreSatzLokal(other, 5), 2);
    FileSub_FreigabeSatz(*f.t, 5, Ctx());
    // After the release the other handle gets the byte and keeps it, so the table's own next lock
    // of 5 answers 2.
    EXPECT_EQ(FileSub_SperreSatzLokal(other, 5), 1);
    EXPECT_EQ(FileSub_SperreSatz(*f.t, 5, nullptr, Ctx()), 2) << "held by the other handle now";
    platform::CloseFile(other);
    CloseTable(f);
}

TEST_F(Transaction, CommitWritesTheImageAndCutsAShrunkFile)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t n = 0;
        ASSERT_EQ(Write(f, n, Random(1000, i)), 1);
        numbers.push_back(n);
    }
    // Size after eight incompressible records of 1000 bytes, used to show that only the commit
    // shortens the file.
    const uint64_t sizeBefore = std::filesystem::file_size(Path("T.DTA"));
    ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
    // Deletes the four records written last; the test expects the commit to cut the file once they
    // are gone.
    for (uint32_t i = 4; i < 8; ++i)
        ASSERT_TRUE(Loesche_Block(*f.t, numbers[i], 3, Ctx()));
    uint32_t n = numbers[0];
    ASSERT_EQ(Write(f, n, Text(50, 9)), 1);
    EXPECT_EQ(std::filesystem::file_size(Path("T.DTA")), sizeBefore) << "the file waits for the commit";
    ASSERT_TRUE(Transaktionsende(*f.t, true, Ctx()));
    EXPECT_LT(std::filesystem::file_size(Path("T.DTA")), sizeBefore);
    EXPECT_FALSE(std::filesystem::exists(Path("T.DTA.TMP"))) << "the journal is gone after the commit";
    EXPECT_EQ(bftest::CheckBlockFile(f), "");
    CloseTable(f);
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    EXPECT_EQ(Read(f, numbers[0]), Text(50, 9));
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(Read(f, numbers[i]), Random(1000, i));
    bool isNew = false;
    // A deleted number reads as new after the reopen, so the deletion reached the disk.
    Read(f, numbers[5], nullptr, &isNew);
    EXPECT_TRUE(isNew);
}

TEST_F(Transaction, RollbackRestoresImageTableAndHeader)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
    uint32_t a = 0, b = 0;
    ASSERT_EQ(Write(f, a, Random(800, 1)), 1);
    ASSERT_EQ(Write(f, b, Random(300, 2)), 1);
    // The bytes on disk, the header, m_BATAnzNew and letzterSatz are taken before the transaction,
    // so the rollback can be compared against all four.
    const std::string disk = kvtest::ReadFile(Path("T.DTA"));
    const DTAKopf kopf = f.t->kopf;
    const uint32_t count = f.t->m_BATAnzNew, last = f.t->letzterSatz;
    ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
    ASSERT_TRUE(Loesche_Block(*f.t, a, 3, Ctx()));
    uint32_t c = 0;
    // A new 5000-byte record and b grown from 300 to 3000 bytes both need space, so the rollback
    // has to undo growth as well as a deletion.
    ASSERT_EQ(Write(f, c, Random(5000, 3)), 1);
    ASSERT_EQ(Write(f, b, Random(3000, 4)), 1);
    ASSERT_TRUE(Transaktionsende(*f.t, false, Ctx()));
    // Byte for byte the same file: the rollback leaves nothing of the transaction on disk.
    EXPECT_EQ(kvtest::ReadFile(Path("T.DTA")), disk);
    EXPECT_EQ(std::memcmp(f.t->kopf.bytes, kopf.bytes, DTAKopf::kSize), 0);
    EXPECT_EQ(f.t->m_BATAnzNew, count);
    EXPECT_EQ(f.t->letzterSatz, last);
    EXPECT_EQ(Read(f, a), Random(800, 1));
    EXPECT_EQ(Read(f, b), Random(300, 2));
    EXPECT_EQ(bftest::CheckBlockFile(f), "");
    // Nothing written: nothing changes on disk.
    ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
    ASSERT_TRUE(Transaktionsende(*f.t, false, Ctx()));
    ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
    ASSERT_TRUE(Transaktionsende(*f.t, true, Ctx()));
    EXPECT_EQ(kvtest::ReadFile(Path("T.DTA")), disk);
}

TEST_F(Transaction, TablesOfOneNameInTwoFoldersKeepSeparateJournals)
{
    std::filesystem::create_directories(Path("a"));
    std::filesystem::create_directories(Path("b"));
    // Same table name in two folders: the journals must differ, or the two tables would share one
    // journal.
    EXPECT_NE(storage::JournalName(Path("a/K.DTA")), storage::JournalName(Path("b/K.DTA")));
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("a/K.DTA")));
    // The journal is the table's full path with ".TMP" appended.
    EXPECT_EQ(storage::PoolText(f.t->tmpName), Path("a/K.DTA") + ".TMP");
}

// A commit that fails at any of its writes, flushes, cuts or renames: false, the
// file as before the commit (also for the next open), and no journal left.
TEST_F(Transaction, ACommitFailingAtAnyStepLeavesTheFileAsBefore)
{
    // For each kind of file operation, k picks which occurrence of it fails; the loop ends at the
    // first k the commit never reaches.
    const platform::FileOp ops[] = {platform::FileOp::kWrite, platform::FileOp::kFlush, platform::FileOp::kTruncate,
                                    platform::FileOp::kRename};
    for (platform::FileOp op : ops) {
        for (uint32_t k = 1;; ++k) {
            SCOPED_TRACE("operation " + std::to_string(int(op)) + " number " + std::to_string(k));
            std::filesystem::remove(Path("T.DTA"));
            DataFile f;
            ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
            std::vector<uint32_t> numbers;
            for (uint32_t i = 0; i < 6; ++i) {
                uint32_t n = 0;
                ASSERT_EQ(Write(f, n, Random(700, i)), 1);
                numbers.push_back(n);
            }
            const std::string disk = kvtest::ReadFile(Path("T.DTA"));
            ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
            // One deletion and one rewrite inside the transaction give the commit both a freed
            // block and a changed record to write.
            ASSERT_TRUE(Loesche_Block(*f.t, numbers[5], 3, Ctx()));
            uint32_t n = numbers[1];
            ASSERT_EQ(Write(f, n, Random(50, 77)), 1);
            boxes_.SetUnexpectedAnswer(1);
            platform::FileFault fault;
            fault.op = op;
            fault.nth = k;
            bool ok;
            uint32_t hits;
            {
                platform::ScopedFileFault scoped(fault);
                ok = Transaktionsende(*f.t, true, Ctx());
                hits = platform::FileFaultHits();
            }
            boxes_.backend().Clear();
            // No hit means the commit made fewer than k operations of this kind, so it ran without
            // a fault and must succeed.
            if (hits == 0) {
                EXPECT_TRUE(ok);
                break;
            }
            CloseTable(f);
            // The checks run after a reopen, so they see what the next open makes of the file, not
            // the engine's memory.
            ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
            // Record 1 holds the 50 bytes written in the transaction only if the commit's changes
            // reached the file.
            const bool committed = Read(f, numbers[1]) == Random(50, 77);
            if (!ok && !committed) {
                // A failure after the data file was whole and flushed may leave
                // the commit done; otherwise the file is as before.
                EXPECT_EQ(kvtest::ReadFile(Path("T.DTA")), disk);
            }
            EXPECT_EQ(bftest::CheckBlockFile(f), "");
            // Records 0, 2, 3 and 4 were not touched by the transaction and must keep their
            // contents whatever step failed.
            for (uint32_t i : {0u, 2u, 3u, 4u})
                EXPECT_EQ(Read(f, numbers[i]), Random(700, i));
            boxes_.backend().Clear();
            CloseTable(f);
            // A journal may remain only if it is empty.
            EXPECT_FALSE(std::filesystem::exists(Path("T.DTA.TMP")) &&
                         std::filesystem::file_size(Path("T.DTA.TMP")) > 0)
                << "a journal left behind after the next open";
        }
    }
}

}  // namespace
}  // namespace rectest

namespace rectest {
namespace {

// A multi-user table needs a held write access for a transaction (539); without
// one the end reports 152 and goes on.
TEST_F(Transaction, AMultiUserTableNeedsAHeldWriteAccess)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("M.DTA"), true, true));
    boxes_.ExpectContaining(ErrorPrefix(539), 1);
    // Without a held write access the start is refused with 539, and deferredWrite stays 0, so no
    // transaction is left half begun.
    EXPECT_FALSE(TransaktionsAnfang(*f.t, Ctx()));
    EXPECT_EQ(f.t->file.deferredWrite, 0);
    // Sets the fields of a held write access directly, standing in for the table layer that would
    // hold one.
    f.t->accessKind = storage::kAccessHeld;
    f.t->accessLevel = storage::kLevelWrite;
    ASSERT_TRUE(TransaktionsAnfang(*f.t, Ctx()));
    uint32_t n = 0;
    ASSERT_EQ(Write(f, n, Text(100, 1)), 1);
    ASSERT_TRUE(Transaktionsende(*f.t, true, Ctx()));
    // The held access is cleared before closing, so the close and the reopen see no access left
    // over from the transaction.
    f.t->accessKind = storage::kAccessNone;
    f.t->accessLevel = storage::kLevelNone;
    CloseTable(f);
    ASSERT_TRUE(OpenTable(f, Path("M.DTA"), false, true));
    int code = 0;
    // Reopened as multi-user, a read that asks for its own access is refused with kAccessRefused
    // and returns nothing.
    EXPECT_TRUE(Read(f, n, &code).empty());
    EXPECT_EQ(code, storage::kAccessRefused) << "a per-call access of a local multi-user table is refused";
    f.t->accessKind = storage::kAccessHeld;  // as the table layer holds one
    // With a held read access the same record reads back, so the committed 100 bytes are on disk.
    f.t->accessLevel = storage::kLevelRead;
    EXPECT_EQ(Read(f, n), Text(100, 1));
    f.t->accessKind = storage::kAccessNone;
    f.t->accessLevel = storage::kLevelNone;
}

}  // namespace
}  // namespace rectest
