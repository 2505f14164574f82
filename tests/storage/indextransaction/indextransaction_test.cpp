// Transactions over a table's data file and index files: what a commit writes
// (nothing for an unchanged index, a cut for a shrunk one), what a rollback
// restores (compared with a snapshot), failures on either side, and a commit
// killed at each of its writes. KV_IDXTX_KILL_RUNS raises the number of kill
// runs for a longer campaign by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "base/messages/readonly.h"
#include "platform/files/filefault.h"
#include "storage/blockfile/fileimage.h"
#include "storage/index/change.h"
#include "storage/index/index_fixture.h"
#include "storage/index/indexfile.h"
#include "storage/indextransaction/indextransaction.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/services/serverclient.h"
#include "support/campaign_seed.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/scoped_env.h"

namespace {

using idxtest::Bytes;
using idxtest::Item;
using idxtest::MakeKey;
using idxtest::TestIndex;
using rectest::Ctx;
using rectest::DataFile;

// The child test runs only when this variable is set, and uses its value as the directory to work
// in.
constexpr const char* kChildDir = "KV_IDXTX_KILL_DIR";

// The record of a value, and the keys its two indexes take from it.
std::vector<uint8_t> RecordOf(uint32_t v)
{
    // The value is offset by 1000000, so every record starts with a 7-digit number. v = 7 gives
    // "V1000007 payload", which is 16 bytes.
    std::string s = "V" + std::to_string(1000000 + v) + " payload";
    return std::vector<uint8_t>(s.begin(), s.end());
}
// KeyA is the first 8 bytes, e.g. "V1000007". KeyB walks backwards from the 9th-last to the
// 12th-last byte, i.e. positions 7, 6, 5 and 4, giving "7000", the last four digits reversed.
Bytes KeyA(const std::vector<uint8_t>& r) { return Bytes(r.begin(), r.begin() + 8); }
Bytes KeyB(const std::vector<uint8_t>& r) { return Bytes(r.rbegin() + 8, r.rbegin() + 12); }

// One index's state as a rollback must restore it.
struct IndexSnapshot {
    // Only the bytes up to the known size are kept, so memory beyond it does not affect the
    // comparison.
    Bytes image;  // up to the known size
    Bytes kopf;
    int32_t known = 0;
    int32_t changeCount = 0;
    std::string disk;
    // The defaulted comparison lets a whole snapshot, disk contents included, be checked with one
    // EXPECT_EQ.
    bool operator==(const IndexSnapshot&) const = default;
};

class IndexTransaction : public rectest::RecordsTest {
protected:
    IndexTransaction() { idxtest::InstallIndexErrorTexts(); }

    // A table with two indexes (one with running numbers); the indexes close
    // before the table.
    struct Table {
        DataFile f;
        // Members are destroyed in reverse order, so b and a close before f, which keeps the order
        // the comment above asks for.
        std::unique_ptr<TestIndex> a, b;
    };
    // Creates the table and two index files: one with 8-byte keys, and one with 4-byte keys and
    // the flag set to true. Setting indexCount and fileOpen is what makes a table transaction
    // cover the two indexes.
    void Make(Table& tb, const std::string& dir)
    {
        DataFile& f = tb.f;
        ASSERT_TRUE(OpenTable(f, dir + "/T.DTA"));
        tb.a = std::make_unique<TestIndex>(&f.t->indexes[0]);
        tb.b = std::make_unique<TestIndex>(&f.t->indexes[1]);
        ASSERT_TRUE(tb.a->Create(dir + "/T1.IDX", 8, false));
        ASSERT_TRUE(tb.b->Create(dir + "/T2.IDX", 4, true));
        f.t->indexCount = 2;
        f.t->indexes[0].fileOpen = 1;
        f.t->indexes[1].fileOpen = 1;
    }
    // Adds a record and its keys; the record number.
    uint32_t Add(DataFile& f, TestIndex& a, TestIndex& b, uint32_t v)
    {
        // The record's number comes back through n. Index B may store a key other than KeyB, so
        // the stored key is kept in stored_ for Remove.
        uint32_t n = 0;
        const auto r = RecordOf(v);
        EXPECT_EQ(Write(f, n, r), 1);
        EXPECT_EQ(a.Insert(n, KeyA(r)), storage::kIdxInserted);
        Bytes stored;
        EXPECT_EQ(b.Insert(n, KeyB(r), 0, &stored), storage::kIdxInserted);
        stored_[n] = stored;
        return n;
    }
    void Remove(DataFile& f, TestIndex& a, TestIndex& b, uint32_t n)
    {
        // KeyA is rebuilt from the record, but B's key comes from stored_ because only that is
        // what B holds.
        const auto r = Read(f, n);
        ASSERT_FALSE(r.empty());
        ASSERT_TRUE(a.Remove(n, KeyA(r)));
        ASSERT_TRUE(b.Remove(n, stored_[n]));
        ASSERT_TRUE(Loesche_Block(*f.t, n, 3, Ctx()));
    }
    static void EndAccess(TestIndex& a, TestIndex& b)
    {
        EXPECT_TRUE(a.EndAccess());
        EXPECT_TRUE(b.EndAccess());
    }
    static IndexSnapshot Snap(TestIndex& x)
    {
        IndexSnapshot s;
        // The known size from slot 0 bounds the image copy.
        s.known = x.d->file.knownSize[0];
        s.image.assign(x.d->file.imageData, x.d->file.imageData + s.known);
        s.kopf.assign(x.d->kopf.bytes, x.d->kopf.bytes + IndexKopf::kSize);
        s.changeCount = x.d->changeCount;
        s.disk = kvtest::ReadFile(x.Path());
        return s;
    }

    std::map<uint32_t, Bytes> stored_;
};

// Used as a counter of index-file operations: with nth 0, FileFaultMatches later reports how many
// took place.
TEST_F(IndexTransaction, WithoutIndexChangeNoIndexFileIsWritten)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    for (uint32_t v = 0; v < 20; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    const std::string before1 = kvtest::ReadFile(a.Path()), before2 = kvtest::ReadFile(b.Path());
    platform::FileFault count;
    count.pattern = "*.IDX";
    count.nth = 0;
    platform::ScopedFileFault scoped(count);
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    uint32_t n = 0;
    // Only the data file changes inside this transaction.
    ASSERT_EQ(Write(f, n, RecordOf(500)), 1);  // the data only
    ASSERT_TRUE(Index_Transaktionsende(*f.t, true, Ctx()));
    // No index file was touched, both are unchanged byte for byte, and the index has no deferred
    // write left.
    EXPECT_EQ(platform::FileFaultMatches(), 0u);
    EXPECT_EQ(kvtest::ReadFile(a.Path()), before1);
    EXPECT_EQ(kvtest::ReadFile(b.Path()), before2);
    EXPECT_EQ(f.t->indexes[0].file.deferredWrite, 0);
    EXPECT_EQ(Read(f, n), RecordOf(500));
}

TEST_F(IndexTransaction, CommitWritesEachChangedImageWholeWithMarker13)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    for (uint32_t v = 0; v < 10; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 10; v < 400; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    // Taken after the inserts, so the check below shows that the commit itself raises the counter
    // by exactly one.
    const int32_t counter = a.d->changeCount;
    const std::string untouched = kvtest::ReadFile(a.Path());
    ASSERT_TRUE(Index_Transaktionsende(*f.t, true, Ctx()));
    // Adding 390 records must change the file, showing that the commit wrote the image.
    EXPECT_NE(kvtest::ReadFile(a.Path()), untouched);
    EXPECT_EQ(a.d->changeCount, counter + 1);
    const std::vector<Item> walkA = a.Walk(), walkB = b.Walk();
    EXPECT_EQ(walkA.size(), 400u);
    for (TestIndex* x : {&a, &b}) {
        const std::string disk = kvtest::ReadFile(x->Path());
        // The whole image up to its known size is written, with marker 13 in the first byte.
        ASSERT_EQ(disk.size(), x->Known());
        EXPECT_EQ(disk[0], 13);
        EXPECT_EQ(std::memcmp(disk.data(), x->d->file.imageData, disk.size()), 0);
    }
    TestIndex again;
    // A copy is reopened as a separate index, so the tree check and walk read what is on disk
    // rather than the table's image.
    std::filesystem::copy_file(a.Path(), Path("COPY.IDX"));
    ASSERT_TRUE(again.Open(Path("COPY.IDX"), 8, false));
    EXPECT_EQ(idxtest::CheckTree(again), "");
    EXPECT_EQ(again.Walk(), walkA);
}

TEST_F(IndexTransaction, CommitAfterDeletesThatShrankTheIndexCutsTheFile)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    std::vector<uint32_t> numbers;
    for (uint32_t v = 0; v < 400; ++v)
        numbers.push_back(Add(f, a, b, v));
    EndAccess(a, b);
    const uint64_t sizeBefore = std::filesystem::file_size(a.Path());
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    // Removes all but the first 20 of the 400 records.
    for (size_t i = 20; i < numbers.size(); ++i)
        Remove(f, a, b, numbers[i]);
    // The index is made anew from the records left, as a rebuild does.
    const std::vector<Item> left = a.Walk();
    ASSERT_EQ(left.size(), 20u);
    {
        // The header is written back with root and free-list head 0 and the 20 remaining items are
        // inserted anew, so the rebuilt image's known size ends below the size before the deletes.
        IdxKontextObj guard(*a.d, Ctx());
        a.d->kopf.SetRoot(0);
        a.d->kopf.SetFreeHead(0);
        ASSERT_TRUE(PutIndex(a.d->file, nullptr, IndexKopf::kSize, 0, Ctx()));
    }
    for (const Item& e : left)
        ASSERT_EQ(a.Insert(e.number, e.key), storage::kIdxInserted);
    EndAccess(a, b);
    ASSERT_TRUE(Index_Transaktionsende(*f.t, true, Ctx()));
    // The commit cut the file down to the smaller known size.
    EXPECT_LT(a.Known(), sizeBefore);
    EXPECT_EQ(std::filesystem::file_size(a.Path()), a.Known());
    TestIndex again;
    std::filesystem::copy_file(a.Path(), Path("COPY.IDX"));
    ASSERT_TRUE(again.Open(Path("COPY.IDX"), 8, false));
    EXPECT_EQ(idxtest::CheckTree(again), "");
    EXPECT_EQ(again.Walk(), left);
}

TEST_F(IndexTransaction, RollbackAfterInsertsRestoresImagesHeadersSizesAndCounters)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    std::vector<uint32_t> numbers;
    for (uint32_t v = 0; v < 60; ++v)
        numbers.push_back(Add(f, a, b, v));
    EndAccess(a, b);
    // A non-zero counter makes it visible that the rollback restores the old value.
    a.d->changeCount = 5;
    const IndexSnapshot sa = Snap(a), sb = Snap(b);
    const std::vector<Item> walkA = a.Walk(), walkB = b.Walk();
    const int32_t dataKnown = f.t->file.knownSize[0];
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 60; v < 500; ++v)
        Add(f, a, b, v);
    Remove(f, a, b, numbers[7]);
    EndAccess(a, b);
    // Makes sure the transaction grew the image, so that the restore has something to undo.
    ASSERT_GT(a.Known(), uint32_t(sa.known));
    ASSERT_TRUE(Index_Transaktionsende(*f.t, false, Ctx()));
    EXPECT_EQ(Snap(a), sa);
    EXPECT_EQ(Snap(b), sb);
    EXPECT_EQ(a.Walk(), walkA);
    EXPECT_EQ(b.Walk(), walkB);
    // The rollback must leave the index without a torn mark.
    EXPECT_EQ(a.d->tornMark, 0);
    EXPECT_EQ(f.t->file.knownSize[0], dataKnown);
    // Record 7, removed inside the transaction, is readable again.
    EXPECT_EQ(Read(f, numbers[7]), RecordOf(7));
    EXPECT_EQ(idxtest::CheckTree(a), "");
    // The indexes work on after the rollback.
    Add(f, a, b, 9000);
    EndAccess(a, b);
    EXPECT_EQ(idxtest::CheckTree(a), "");
    // 60 from before the rollback plus the one just added.
    EXPECT_EQ(a.Walk().size(), 61u);
}

TEST_F(IndexTransaction, FailedDataCommitRollsTheIndexesBackAndLeavesMarker13)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    for (uint32_t v = 0; v < 30; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    const IndexSnapshot sa = Snap(a);
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 30; v < 90; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    platform::FileFault fault;
    // Fails on the data file's temporary file, so the data commit fails after the indexes were
    // prepared, and error 147 is shown once.
    fault.pattern = "*.TMP~";
    fault.nth = 1;
    platform::ScopedFileFault scoped(fault);
    boxes_.ExpectContaining(rectest::ErrorPrefix(147), 1);
    EXPECT_FALSE(Index_Transaktionsende(*f.t, true, Ctx()));
    // The index comes back to its snapshot, file on disk included.
    EXPECT_EQ(Snap(a), sa);
    EXPECT_EQ(a.Walk().size(), 30u);
}

TEST_F(IndexTransaction, FailedIndexWriteLeavesThatIndexMarkedForRebuildAndWritesTheOthers)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 0; v < 50; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    platform::FileFault fault;
    fault.pattern = "T1.IDX";
    // Fails on the second write to T1.IDX, leaving its first byte at marker 0 while T2.IDX is
    // committed with 13.
    fault.nth = 2;  // the first write is the marker 0
    platform::ScopedFileFault scoped(fault);
    boxes_.ExpectContaining("Transaktionsende (Index): WriteFile mißlungen.", 1);
    EXPECT_FALSE(Index_Transaktionsende(*f.t, true, Ctx()));
    EXPECT_EQ(kvtest::ReadFile(a.Path())[0], 0);
    EXPECT_EQ(kvtest::ReadFile(b.Path())[0], 13);
    // The data commit stands despite the index failure; the first record written gets number 10
    // here.
    EXPECT_EQ(Read(f, 10), RecordOf(0));
}

TEST_F(IndexTransaction, ReadOnlyModeEndsTheProcessAtTheStart)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    // In read-only mode the transaction start asks a question and ends the process, which the
    // harness turns into ProcessEnd. Answer 1 is given to the unexpected box.
    base::SetReadOnlyMode(true);
    boxes_.SetUnexpectedAnswer(1);
    EXPECT_THROW(Index_TransaktionsAnfang(*f.t, Ctx()), rectest::ProcessEnd);
    // Read-only mode is turned off before the next checks so that they do not run under it.
    base::SetReadOnlyMode(false);
    boxes_.backend().Clear();
    // The failed start left no deferred write on the index.
    EXPECT_EQ(f.t->indexes[0].file.deferredWrite, 0);
}

// ---- tables served by the database server ----

// Records the reload requests and the index state each one met.
class ReloadRecorder : public storage::StorageServerServices {
public:
    // Each reload request is logged with the known sizes of index 0 and the data file at the
    // moment it was made, so a test can tell whether the rollback restored them first.
    struct Call {
        int request;
        int32_t indexKnown;
        int32_t dataKnown;
    };
    std::vector<Call> calls;
    uint16_t Idx_Server_Oeffne(BDatei& t, uint8_t request, uint8_t, uint16_t, BDatei* const*, SperrInhaber*,
                               const CallCodeRec&, const uint8_t*, bool) override
    {
        calls.push_back({request, t.indexes[0].file.knownSize[0], t.file.knownSize[0]});
        return 1;
    }
};

TEST_F(IndexTransaction, ServedTableCommitsWithoutFilesAndRollsBackWithOneReloadAfterTheIndexes)
{
    Table tb;
    Make(tb, dir_.str());
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    for (uint32_t v = 0; v < 20; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    // Memory-only parts make this a served table: the commit must write no files.
    f.t->file.memoryOnly = 1;
    a.d->file.memoryOnly = 1;
    b.d->file.memoryOnly = 1;
    ReloadRecorder server;
    storage::ScopedStorageServerServices scoped(&server);
    platform::FileFault count;
    count.nth = 0;
    platform::ScopedFileFault counting(count);

    // Commit: counters raised, nothing written, no reload.
    const uint32_t handOver = f.t->serverChangeCount;
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 20; v < 40; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    const int32_t counter = a.d->changeCount;
    ASSERT_TRUE(Index_Transaktionsende(*f.t, true, Ctx()));
    EXPECT_EQ(a.d->changeCount, counter + 1);
    // Each of the 20 record writes raises the server change count by one, and the commit raises it
    // once more.
    EXPECT_EQ(f.t->serverChangeCount, handOver + 1 + 20);  // each write counts, and the commit once
    EXPECT_TRUE(server.calls.empty());
    EXPECT_EQ(platform::FileFaultMatches(), 0u);

    // Rollback: every index back first, then one reload.
    const IndexSnapshot sa = Snap(a);
    const int32_t dataKnown = f.t->file.knownSize[0];
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 40; v < 300; ++v)
        Add(f, a, b, v);
    EndAccess(a, b);
    ASSERT_TRUE(Index_Transaktionsende(*f.t, false, Ctx()));
    ASSERT_EQ(server.calls.size(), 1u);
    // A rollback makes exactly one reload request, 9. It comes after the index and data known
    // sizes have been put back to their values before the transaction.
    EXPECT_EQ(server.calls[0].request, 9);
    EXPECT_EQ(server.calls[0].indexKnown, sa.known);
    EXPECT_EQ(server.calls[0].dataKnown, dataKnown);
    EXPECT_EQ(a.d->changeCount, sa.changeCount);
    // The first 35 header bytes are back as they were in the snapshot.
    EXPECT_EQ(Bytes(a.d->kopf.bytes, a.d->kopf.bytes + 35), sa.kopf);
    EXPECT_EQ(platform::FileFaultMatches(), 0u);
}

// ---- a commit killed at each of its writes ----

class IndexTransactionKillChild : public IndexTransaction {};

// The child: 30 records outside a transaction, then one transaction that adds
// 40 and removes 5; "B <writes>" before the commit, "C" after it.
TEST_F(IndexTransactionKillChild, Run)
{
    const char* dir = std::getenv(kChildDir);
    // Run directly, without the environment variable, the child test is skipped.
    if (!dir)
        GTEST_SKIP() << "runs only as the child of IndexTransactionKill";
    std::ofstream journal(std::string(dir) + "/journal.txt");
    Table tb;
    Make(tb, dir);
    DataFile& f = tb.f;
    TestIndex &a = *tb.a, &b = *tb.b;
    std::vector<uint32_t> numbers;
    for (uint32_t v = 0; v < 30; ++v)
        numbers.push_back(Add(f, a, b, v));
    EndAccess(a, b);
    ASSERT_TRUE(Index_TransaktionsAnfang(*f.t, Ctx()));
    for (uint32_t v = 30; v < 70; ++v)
        Add(f, a, b, v);
    for (uint32_t i = 0; i < 5; ++i)
        Remove(f, a, b, numbers[i * 3]);
    EndAccess(a, b);
    // The fault matches counted before and after the commit bracket the commit's writes for the
    // parent.
    journal << "B " << platform::FileFaultMatches() << std::endl;
    ASSERT_TRUE(Index_Transaktionsende(*f.t, true, Ctx()));
    journal << "C " << platform::FileFaultMatches() << std::endl;
}

class IndexTransactionKill : public IndexTransaction {
protected:
    int RunChild(const std::string& fault)
    {
        // Clears the files of the last run, temporary files included, so each child starts from an
        // empty directory.
        for (const char* n : {"T.DTA", "T1.IDX", "T2.IDX", "journal.txt", "T.DTA.TMP", "T.DTA.TMP~"})
            std::filesystem::remove(Path(n));
        platform::ClearFileFault();
        kvtest::ScopedEnv d(kChildDir, dir_.str().c_str());
        kvtest::ScopedEnv ff("KV_FILE_FAULT", fault.c_str());
        // Reruns this test binary filtered to the child, with the directory and the fault spec in
        // its environment. The exit code is waited for up to 120 seconds.
        const pid_t pid = kvtest::SpawnLogged({"/proc/self/exe", "--gtest_filter=IndexTransactionKillChild.Run"}, "",
                                              Path("child.log"));
        return kvtest::WaitForExit(pid, std::chrono::seconds(120));
    }
    std::map<std::string, uint32_t> Journal()
    {
        std::map<std::string, uint32_t> j;
        std::istringstream in(kvtest::ReadFile(Path("journal.txt")));
        std::string tag;
        uint32_t v = 0;
        // Each line is a tag and a count; a later line with the same tag overwrites the earlier
        // one.
        while (in >> tag >> v)
            j[tag] = v;
        return j;
    }
};

TEST_F(IndexTransactionKill, KilledCommitLeavesDataAllBeforeOrAllAfterAndIndexesSoundOrMarked)
{
    // A first full run with this fault spec must succeed and journal both counts.
    ASSERT_EQ(RunChild("write:0:fail:112:1"), 0) << kvtest::ReadFile(Path("child.log"));
    auto j = Journal();
    ASSERT_TRUE(j.count("B") && j.count("C"));
    const uint32_t from = j["B"], to = j["C"];
    // The commit must span more than four writes for the kill points to mean anything.
    ASSERT_GT(to, from + 4);
    const uint32_t runs = kvtest::CampaignCount("KV_IDXTX_KILL_RUNS", 12, 4);
    std::mt19937 rng(kvtest::CampaignSeed(5));
    uint32_t before = 0, after = 0, marked = 0;
    for (uint32_t r = 0; r < runs; ++r) {
        // The first to - from runs kill at each commit write in turn, from + 1 up to to; later
        // runs pick one at random in the same range. With from = 50 and to = 58, runs 0 to 7 hit
        // writes 51 to 58.
        const uint32_t k = from + 1 + (r < (to - from) ? r : rng() % (to - from));
        // Odd runs tear the write at which they stop.
        const bool tornWrite = r % 2 == 1;
        SCOPED_TRACE("killed at write " + std::to_string(k) + (tornWrite ? " (torn)" : ""));
        // A stopped child returns -1 and never reaches its "C" line.
        ASSERT_EQ(RunChild("write:" + std::to_string(k) + (tornWrite ? ":tornstop" : ":stop")), -1);
        ASSERT_FALSE(Journal().count("C"));
        // The next open: the journal brings the data back or the commit stands.
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
        std::set<uint32_t> present;
        std::map<uint32_t, std::vector<uint8_t>> records;
        // Scans record numbers 10 to 89. There are 30 records before the commit, or 65 after it
        // (30 + 40 - 5); any other count is a half-applied commit.
        for (uint32_t n = 10; n < 90; ++n) {
            int code = 0;
            bool isNew = true;
            auto rec = Read(f, n, &code, &isNew);
            if (!isNew && code == 1) {
                present.insert(n);
                records[n] = rec;
            }
        }
        ASSERT_TRUE(present.size() == 30 || present.size() == 65) << present.size();
        present.size() == 30 ? ++before : ++after;
        for (const auto& [file, k8, counter] : {std::tuple{"T1.IDX", 8u, false}, std::tuple{"T2.IDX", 4u, true}}) {
            const std::string disk = kvtest::ReadFile(Path(file));
            // An index file shorter than 35 bytes, or with marker 0, counts as marked for rebuild
            // and is not checked further.
            if (disk.size() < 35 || disk[0] == 0) {
                ++marked;  // rebuilt from the records at the next open
                continue;
            }
            ASSERT_EQ(disk[0], 13) << file;
            TestIndex x;
            ASSERT_TRUE(x.Open(Path(file), k8, counter));
            ASSERT_EQ(idxtest::CheckTree(x), "") << file;
            std::set<uint32_t> indexed;
            for (const Item& e : x.Walk()) {
                indexed.insert(e.number);
                // Picks the key by key length. Only the plain key's length is compared, since the
                // stored key may differ beyond it.
                const Bytes want = k8 == 8 ? KeyA(records[e.number]) : KeyB(records[e.number]);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), e.key.begin())) << file << " " << e.number;
            }
            // A sound index must list exactly the records present, no more and no fewer.
            EXPECT_EQ(indexed, present) << file;
        }
        // Clears the boxes this run showed before the next one.
        boxes_.backend().Clear();
    }
    std::printf("index transaction kill runs: %u, data before %u, after %u, index files marked %u\n", runs, before,
                after, marked);
}

}  // namespace
