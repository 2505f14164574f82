// Table use: nested use objects restore the current table and index; a use
// object gives up only what it took; group locks with friend tables.
#include "tables/use/use.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "platform/files/filefault.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

// Fixture with three file tables TabA, TabB and TabC, numbered 0 to 2, in a temporary folder, each
// 18 bytes long: Nr in bytes 0 to 9 is the main key (index 0), and Ort in bytes 10 to 17 has a
// second index (index 1). Each test starts with TabA current on index 0.
class UseTest : public dicttest::CatalogueFixture {
protected:
    UseTest()
    {
        // The open and use state is reset before any table is defined, so the tables defined below
        // become numbers 0, 1 and 2.
        tables::ResetOpenState();
        tables::ResetUseState();
        // Three file tables A, B, C with two indexes each.
        for (const char* name : {"TabA", "TabB", "TabC"}) {
            DB_Tabelle(name);
            DB_Feld("Nr A 10 HI");
            // The second index's name is built from the table's name, e.g. "Ort A 8 SI_TabAOrt_1"
            // for TabA, so the three tables' index names differ.
            DB_Feld(("Ort A 8 SI_" + std::string(name) + "Ort_1").c_str());
            // The inner vector's storage is what DB_Open gets as the record buffer; moving inner
            // vectors when buffers_ grows keeps their data pointers, so buffers_[k] stays table
            // k's buffer.
            buffers_.emplace_back(18, 0);
            EXPECT_EQ(DB_Open(buffers_.back().data(), 18, 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0, 0, 0,
                              CallCodeRec(0)),
                      tables::kOpenDone);
        }
        // The state the restore tests expect back at the end: table 0 on index 0.
        DB_UseNr(0, 0, 1);
    }
    ~UseTest() override
    {
        // The tables are closed before the engine is reset, so no open file is left behind for the
        // next test.
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
    }
    // Access level of the table's file, compared with kLevelNone, kLevelWrite and
    // kLevelPerformance.
    static int32_t Level(uint16_t table) { return Tab(table).file.accessLevel; }

    kvtest::TempDir dir_;
    std::vector<std::vector<uint8_t>> buffers_;
};

TEST_F(UseTest, NestedUseObjectsRestoreTableAndIndex)
{
    // Table 0 on index 1, so the restore at the end can be told apart from the defaults.
    DB_UseNr(0, 1, 1);
    {
        DB_UseObj outer = DB_UseObj::DB_UseObj_Nr(1, 5);
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1);
        EXPECT_EQ(storage::Dict().currentIndex, 0);
        {
            DB_UseObj inner = DB_UseObj::DB_UseObj_Nr(2, 6);
            EXPECT_EQ(storage::Dict().DBI_AktTabelle, 2);
            // LUOCC holds the code given as the inner object's second argument.
            EXPECT_EQ(LUOCC, 6u);
            // The switch to index 1 of table 2 is undone when inner ends: the outer object's table
            // 1 is current again on index 0.
            DB_UseNr(2, 1, 7);  // work inside may switch the index
        }
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1);
        EXPECT_EQ(storage::Dict().currentIndex, 0);
    }
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 0);
    EXPECT_EQ(storage::Dict().currentIndex, 1);
}

TEST_F(UseTest, AnObjectGivesUpOnlyWhatItTook)
{
    {
        DB_UseObj outer = DB_UseObj::DB_UseObj_Nr(0, 5);
        ASSERT_TRUE(outer.WLock(6, 6, 0));
        EXPECT_EQ(Level(0), storage::kLevelWrite);
        {
            DB_UseObj inner = DB_UseObj::DB_UseObj_Nr(0, 6);
            // The outer object already holds write access, so the inner request succeeds without
            // taking it, and the inner end gives nothing up.
            EXPECT_TRUE(inner.WLock(6, 6, 0));
            EXPECT_TRUE(inner.PerformanceLock());
        }
        EXPECT_EQ(Level(0), storage::kLevelWrite);  // the inner object took nothing
        // Release returns the level left on the table after the release.
        EXPECT_EQ(outer.Release(7), storage::kLevelNone);
        EXPECT_EQ(Level(0), storage::kLevelNone);
    }
    {
        // Without an explicit Release, the end of the object's scope gives its performance access
        // up.
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(1, 5);
        ASSERT_TRUE(o.PerformanceLock());
        EXPECT_EQ(Level(1), storage::kLevelPerformance);
    }
    EXPECT_EQ(Level(1), storage::kLevelNone);
}

TEST_F(UseTest, GroupWriteLockIsTakenAndGivenUpInOneRequest)
{
    DB_UseObj b = DB_UseObj::DB_UseObj_Nr(1, 11);
    DB_UseObj c = DB_UseObj::DB_UseObj_Nr(2, 12);
    {
        DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
        // One request takes write access on tables 0, 1 and 2; b and c are marked group members,
        // and a's end gives all three up while b and c still exist.
        ASSERT_TRUE(a.WLockWithFriends(&b, &c));
        EXPECT_EQ(a.friendCount(), 2u);
        EXPECT_TRUE(b.groupMember());
        EXPECT_TRUE(c.groupMember());
        for (uint16_t t : {0, 1, 2})
            EXPECT_EQ(Level(t), storage::kLevelWrite) << t;
    }
    for (uint16_t t : {0, 1, 2})
        EXPECT_EQ(Level(t), storage::kLevelNone) << t;
}

TEST_F(UseTest, FriendsAlreadyLockedLeaveTheOwnTableOnly)
{
    DB_UseObj b = DB_UseObj::DB_UseObj_Nr(1, 11);
    // b holds its own performance access, so a's group request below leaves b out: no friend is
    // counted and b is not made a group member.
    ASSERT_TRUE(b.PerformanceLock());
    {
        DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
        ASSERT_TRUE(a.PerformanceLockWithFriends(&b));
        EXPECT_EQ(a.friendCount(), 0u);
        EXPECT_FALSE(b.groupMember());
        EXPECT_EQ(Level(0), storage::kLevelPerformance);
    }
    EXPECT_EQ(Level(0), storage::kLevelNone);
    EXPECT_EQ(Level(1), storage::kLevelPerformance);  // b's own access stays until b ends
}

// ---- Transactions of use objects ----

using Files = std::map<std::string, std::vector<char>>;

// The first difference between two folder states ("" when equal).
std::string FirstDifference(const Files& a, const Files& b)
{
    for (const auto& [name, bytes] : a) {
        const auto it = b.find(name);
        if (it == b.end())
            return name + " gone";
        // A size change is reported before any byte: e.g. file "x" of 4 bytes in a and 6 in b
        // gives "x size 4 -> 6". The second loop catches files only in b.
        if (it->second.size() != bytes.size())
            return name + " size " + std::to_string(bytes.size()) + " -> " + std::to_string(it->second.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != it->second[i])
                return name + " byte " + std::to_string(i);
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            return name + " new";
    return "";
}

// Adds helpers that compare the folder byte for byte and read TabA back through its two indexes.
class UseTransactionTest : public UseTest {
protected:
    // Every file of the tables' folder, byte for byte.
    Files OnDisk() const
    {
        Files out;
        // directory_iterator gives the folder's files in no set order; the map orders them by
        // name, so two snapshots compare file by file.
        for (const auto& e : std::filesystem::directory_iterator(dir_.str())) {
            std::ifstream in(e.path(), std::ios::binary);
            // istreambuf_iterator reads every byte, whitespace included.
            out[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
        }
        return out;
    }
    // A record of TabA (Nr A 10, Ort A 8).
    static std::vector<uint8_t> Rec(const std::string& nr, const std::string& ort)
    {
        // Texts shorter than their field stay zero-padded, which lets the readers below treat Nr
        // as a C string.
        std::vector<uint8_t> r(18, 0);
        std::memcpy(r.data(), nr.data(), nr.size());
        std::memcpy(r.data() + 10, ort.data(), ort.size());
        return r;
    }
    static void Store(const std::string& nr, const std::string& ort)
    {
        const std::vector<uint8_t> r = Rec(nr, ort);
        // The record goes straight into TabA's file and both indexes, without the current record
        // buffer; 1 means created.
        ASSERT_EQ(Index_Create(Tab(0).file, r.data(), uint32_t(r.size()), nullptr, false, CallCodeRec(0)), 1);
    }
    // Reads TabA by its main key; true when found.
    bool Found(const std::string& nr)
    {
        DB_UseNr(0, 0, 1);
        // The key goes into buffers_[0], TabA's record buffer given to DB_Open, before the read on
        // index 0.
        const std::vector<uint8_t> r = Rec(nr, "");
        std::copy(r.begin(), r.end(), buffers_[0].begin());
        return DB_Read(0, 0, 1, 1) == 1;
    }
    // The Nr of TabA's records in the order of its second index (Ort).
    std::vector<std::string> ByOrt()
    {
        DB_UseNr(0, 1, 1);
        std::vector<std::string> out;
        DB_FirstByCode(1);
        // An empty table or a failed first read gives an empty list; that early return leaves TabA
        // on index 1.
        if (DB_Status() != 0 || DB_Get(0, 0, 1, 1) != 1)
            return out;
        do {
            const char* p = reinterpret_cast<const char*>(buffers_[0].data());
            out.emplace_back(p, strnlen(p, 10));
        } while (DB_NextGet(0, 1, 1) == 1);
        // Back to index 0 so that Found and later reads use the main key.
        DB_UseNr(0, 0, 1);
        return out;
    }
};

TEST_F(UseTransactionTest, AWalkOverTheTableGoesOnWhereItStoodAfterAnObjectMovedTheCursor)
{
    for (const char* nr : {"1", "2", "3", "4", "5"})
        Store(nr, std::string("Ort") + nr);
    DB_UseNr(0, 0, 1);
    DB_FirstByCode(1);
    ASSERT_EQ(DB_Status(), 0);
    // The walk's cursor now stands on the second record by main key.
    DB_Next(1);  // the walk stands on "2"
    {
        // A use object on the current table, given only a code; it moves the cursor to "5" and
        // must put it back when it ends.
        DB_UseObj use(2);  // a nested piece of work on the same table
        ASSERT_EQ(use.table(), 0);
        DB_Last(2);
        ASSERT_EQ(DB_Get(0, 0, 1, 2), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffers_[0].data())), "5");
    }
    std::vector<std::string> rest;
    while (true) {
        DB_Next(1);
        if (DB_Status() != 0 || DB_Get(0, 0, 1, 1) != 1)
            break;
        rest.emplace_back(reinterpret_cast<const char*>(buffers_[0].data()));
    }
    // The walk goes on after "2" although the object left the cursor on "5".
    EXPECT_EQ(rest, (std::vector<std::string>{"3", "4", "5"}));
}

TEST_F(UseTransactionTest, CommitAtTheEndOfScopeKeepsRecordsAndIndexes)
{
    Store("1", "Mitte");
    const Files before = OnDisk();
    {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 5);
        ASSERT_TRUE(o.WLock(6, 6, 0));
        ASSERT_TRUE(o.TransaktionsAnfang());
        EXPECT_TRUE(o.transactionBegun());
        Store("2", "Anfang");
        Store("3", "Zuletzt");
        // Byte-for-byte equality shows that the stores stay out of the files until the transaction
        // ends.
        EXPECT_EQ(FirstDifference(before, OnDisk()), "");  // nothing reaches the files while it runs
    }
    EXPECT_EQ(Level(0), storage::kLevelNone);
    // The end of the scope committed: the stores are now in the files and the write access is
    // gone.
    EXPECT_NE(FirstDifference(before, OnDisk()), "");
    // A later rollback reads the files back: what was committed is on them.
    try {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 6);
        ASSERT_TRUE(o.WLock(6, 6, 0));
        ASSERT_TRUE(o.TransaktionsAnfang());
        Store("4", "Ende");
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    for (const char* nr : {"1", "2", "3"})
        EXPECT_TRUE(Found(nr)) << nr;
    EXPECT_FALSE(Found("4"));
    // Ort order traced: Anfang (2) < Mitte (1) < Zuletzt (3); "4" (Ende) was rolled back.
    EXPECT_EQ(ByOrt(), (std::vector<std::string>{"2", "1", "3"}));
}

// The caller can ask how the transaction ended: committed, or a commit that
// failed (a write fault on the data file).
TEST_F(UseTransactionTest, TheCommitResultReachesTheCaller)
{
    Store("1", "Mitte");
    {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 5);
        // With no transaction begun, the end state is kNotEnded and TransaktionsEnde gives false.
        EXPECT_EQ(o.transactionEnd(), DB_UseObj::TransactionEnd::kNotEnded);
        EXPECT_FALSE(o.TransaktionsEnde()) << "no transaction of its own";
        ASSERT_TRUE(o.WLock(6, 6, 0));
        ASSERT_TRUE(o.TransaktionsAnfang());
        Store("2", "Anfang");
        EXPECT_TRUE(o.TransaktionsEnde());
        EXPECT_EQ(o.transactionEnd(), DB_UseObj::TransactionEnd::kCommitted);
    }
    EXPECT_TRUE(Found("2"));
    {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 6);
        ASSERT_TRUE(o.WLock(6, 6, 0));
        ASSERT_TRUE(o.TransaktionsAnfang());
        Store("3", "Zuletzt");
        // Boxes the write fault may bring up during the commit are answered with 1; what they
        // record is cleared after the block.
        boxes_.SetUnexpectedAnswer(1);
        platform::FileFault fault;
        fault.op = platform::FileOp::kWrite;
        fault.nth = 1;
        fault.times = 0;
        // The write fault is held for the rest of this block, so the commit below meets it and the
        // third object's commit does not.
        platform::ScopedFileFault scoped(fault);
        EXPECT_FALSE(o.TransaktionsEnde());
        EXPECT_EQ(o.transactionEnd(), DB_UseObj::TransactionEnd::kCommitFailed);
    }
    boxes_.backend().Clear();
    // Release ends the transaction the same way and the result can be asked after it.
    DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 7);
    ASSERT_TRUE(o.WLock(6, 6, 0));
    ASSERT_TRUE(o.TransaktionsAnfang());
    Store("4", "Ende");
    // Release commits like the end of a scope; o lives to the end of the test, and transactionEnd
    // can still be asked after it.
    o.Release(7);
    EXPECT_EQ(o.transactionEnd(), DB_UseObj::TransactionEnd::kCommitted);
    EXPECT_TRUE(Found("4"));
}

TEST_F(UseTransactionTest, ScopeLeftByAnExceptionRollsBackRecordsAndIndexesExactly)
{
    Store("1", "Mitte");
    Store("2", "Berg");
    const Files before = OnDisk();
    // Record count before the transaction, compared after the rollback.
    const uint32_t records = DB_CountSimple(1);
    try {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 5);
        ASSERT_TRUE(o.WLock(6, 6, 0));
        ASSERT_TRUE(o.TransaktionsAnfang());
        Store("3", "Anfang");
        Store("4", "Zuletzt");
        // Inside the transaction the uncommitted record can already be read.
        ASSERT_TRUE(Found("3"));
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Level(0), storage::kLevelNone);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 0);
    // The rollback leaves every file exactly as before: no stray bytes in data or index files.
    EXPECT_EQ(FirstDifference(before, OnDisk()), "");
    EXPECT_EQ(DB_CountSimple(1), records);
    EXPECT_FALSE(Found("3"));
    EXPECT_FALSE(Found("4"));
    // Only Berg (2) and Mitte (1) are left in Ort order.
    EXPECT_EQ(ByOrt(), (std::vector<std::string>{"2", "1"}));
    // The table takes new work normally afterwards.
    {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(0, 6);
        ASSERT_TRUE(o.WLock(6, 6, 0));
        ASSERT_TRUE(o.TransaktionsAnfang());
        Store("5", "Anfang");
    }
    // Ort order traced: Anfang (5) < Berg (2) < Mitte (1); the object's scope end committed "5".
    EXPECT_EQ(ByOrt(), (std::vector<std::string>{"5", "2", "1"}));
}

TEST_F(UseTransactionTest, NestedObjectsLeaveTheTransactionToTheOneThatBeganIt)
{
    const Files before = OnDisk();
    {
        DB_UseObj outer = DB_UseObj::DB_UseObj_Nr(0, 5);
        ASSERT_TRUE(outer.WLock(6, 6, 0));
        ASSERT_TRUE(outer.TransaktionsAnfang());
        {
            DB_UseObj inner = DB_UseObj::DB_UseObj_Nr(0, 6);
            // The outer object already runs a transaction on table 0, so the call succeeds but the
            // inner object neither begins nor owns one.
            EXPECT_TRUE(inner.TransaktionsAnfang());  // runs, but not the inner one's
            EXPECT_FALSE(inner.transactionBegun());
            Store("1", "Mitte");
            // The outer object's write access stays, so the inner release leaves kLevelWrite.
            EXPECT_EQ(inner.Release(7), storage::kLevelWrite);
        }
        EXPECT_EQ(FirstDifference(before, OnDisk()), "");  // the inner end neither committed nor released
        EXPECT_EQ(Level(0), storage::kLevelWrite);
        {
            // A second object on another table with its own transaction.
            DB_UseObj other = DB_UseObj::DB_UseObj_Nr(1, 8);
            ASSERT_TRUE(other.WLock(6, 6, 0));
            ASSERT_TRUE(other.TransaktionsAnfang());
            EXPECT_TRUE(other.transactionBegun());
        }
        // The other object's end restores table 0 as current; its commit cleared table 1's
        // deferred write, while table 0's running transaction keeps deferredWrite at 1.
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, 0);
        EXPECT_EQ(Tab(1).file.file.deferredWrite, 0);
        EXPECT_EQ(Tab(0).file.file.deferredWrite, 1);
        Store("2", "Berg");
    }
    // Only the outer end commits: deferredWrite drops to 0 and both stores reach the files, Berg
    // (2) before Mitte (1).
    EXPECT_EQ(Tab(0).file.file.deferredWrite, 0);
    EXPECT_NE(FirstDifference(before, OnDisk()), "");
    EXPECT_EQ(ByOrt(), (std::vector<std::string>{"2", "1"}));
}

TEST_F(UseTransactionTest, GroupWriteLockCommitsTheFriendsTransactionsBeforeTheRelease)
{
    DB_UseObj b = DB_UseObj::DB_UseObj_Nr(1, 11);
    {
        DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
        ASSERT_TRUE(a.WLockWithFriends(&b));
        // b's transaction is begun before a's; a's end commits it and only then releases the
        // group, after which b no longer counts as having begun one.
        ASSERT_TRUE(b.TransaktionsAnfang());
        ASSERT_TRUE(a.TransaktionsAnfang());
        EXPECT_EQ(Tab(1).file.file.deferredWrite, 1);
    }
    EXPECT_EQ(Tab(0).file.file.deferredWrite, 0);
    EXPECT_EQ(Tab(1).file.file.deferredWrite, 0);
    EXPECT_FALSE(b.transactionBegun());
    EXPECT_EQ(Level(1), storage::kLevelNone);
}

TEST_F(UseTransactionTest, GroupLeftByAnExceptionRollsBackTheFriendsToo)
{
    // A record in each table first: the headers the open left to write are
    // written by those accesses, not by the ones under test.
    Store("0", "Null");
    // TabB's first record is stored directly through Index_Create on table 1's file.
    const std::vector<uint8_t> first = Rec("8", "Eigen");
    ASSERT_EQ(Index_Create(Tab(1).file, first.data(), uint32_t(first.size()), nullptr, false, CallCodeRec(0)), 1);
    const Files before = OnDisk();
    DB_UseObj b = DB_UseObj::DB_UseObj_Nr(1, 11);
    try {
        DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
        ASSERT_TRUE(a.WLockWithFriends(&b));
        ASSERT_TRUE(b.TransaktionsAnfang());
        ASSERT_TRUE(a.TransaktionsAnfang());
        Store("1", "Mitte");
        const std::vector<uint8_t> r = Rec("9", "Fremd");
        ASSERT_EQ(Index_Create(Tab(1).file, r.data(), uint32_t(r.size()), nullptr, false, CallCodeRec(0)), 1);
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    // Both tables are rolled back: every file in the folder equals the snapshot, and b's deferred
    // write and access are gone.
    EXPECT_EQ(FirstDifference(before, OnDisk()), "");
    EXPECT_EQ(Tab(1).file.file.deferredWrite, 0);
    EXPECT_FALSE(b.transactionBegun());
    EXPECT_EQ(Level(0), storage::kLevelNone);
    EXPECT_EQ(Level(1), storage::kLevelNone);
    EXPECT_FALSE(Found("1"));
    DB_UseNr(1, 0, 1);
    std::vector<uint8_t> key = Rec("9", "");
    // buffers_[1] is TabB's record buffer; reading key "9" gives 0 because its creation was rolled
    // back.
    std::copy(key.begin(), key.end(), buffers_[1].begin());
    EXPECT_EQ(DB_Read(0, 0, 1, 1), 0);
}

}  // namespace
