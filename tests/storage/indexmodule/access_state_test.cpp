// The access state of a table: kind, level and nesting through every open and
// end, held accesses, transactions, friends failing in the middle, and the
// header refresh at the end of an access.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>

#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "platform/files/filefault.h"
#include "storage/access/accessstate.h"
#include "storage/access/callcodes_access.h"
#include "storage/blockfile/dtakopf.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "storage/locks/regionlock.h"
#include "ui/boxes/message_box.h"

namespace imtest {
namespace {

using rectest::Ctx;

enum class Op { R0, R2, Perf, W, End, EndForce, SetPerf, SetWrite, Freigabe, Reset, TxOn, TxOff };

struct StepCase {
    Op op;
    int result;  // expected result of an open (-1: none)
    int32_t kind;
    int32_t level;
};

struct AccessCase {
    const char* name;
    bool multiUser;
    std::vector<StepCase> steps;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessStateTest : public IndexModuleTest, public ::testing::WithParamInterface<AccessCase> {};

int RunOp(BDatei& t, Op op)
{
    switch (op) {
        case Op::R0:
            return Idx_Oeffne_R(t, nullptr, 0, Ctx());
        case Op::R2:
            return Idx_Oeffne_R(t, nullptr, 2, Ctx());
        case Op::Perf:
            return Idx_Oeffne_Performance(t, nullptr, Ctx());
        case Op::W:
            return Idx_Oeffne_W(t, nullptr, 6, 0, Ctx());
        case Op::End:
            Idx_ZugriffEnde(t, Ctx());
            return -1;
        case Op::EndForce:
            Idx_ZugriffEnde(t, Ctx(), false, true);
            return -1;
        case Op::SetPerf:
            return SetPerformanceZugriff(t, nullptr, Ctx()) ? 1 : 0;
        case Op::SetWrite:
            return SetWriteZugriff(t, nullptr, 6, 0, Ctx());
        case Op::Freigabe:
            ZugriffFreigabe(Ctx(), t);
            return -1;
        case Op::Reset:
            Idx_ZugriffZuruecksetzen(t);
            return -1;
        case Op::TxOn:
            t.file.deferredWrite = 1;
            return -1;
        case Op::TxOff:
            t.file.deferredWrite = 0;
            return -1;
    }
    return -1;
}

TEST_P(AccessStateTest, KindLevelAndNesting)
{
    const AccessCase& c = GetParam();
    ASSERT_TRUE(Open(c.multiUser));
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const StepCase& s = c.steps[i];
        const int r = RunOp(T(), s.op);
        EXPECT_EQ(r, s.result) << "step " << i;
        EXPECT_EQ(T().accessKind, s.kind) << "step " << i;
        EXPECT_EQ(T().accessLevel, s.level) << "step " << i;
    }
    EXPECT_EQ(T().accessKind, storage::kAccessNone);
    EXPECT_EQ(Idx_AccessDepth(T()), 0u);
}

const AccessCase kAccessCases[] = {
    {"ReadThenEnd", false, {{Op::R0, 1, 1, 2}, {Op::End, -1, 0, 0}}},
    // Only the outermost end of nested reads ends the access.
    {"NestedReads", false, {{Op::R0, 1, 1, 2}, {Op::R0, 1, 1, 2}, {Op::End, -1, 1, 2}, {Op::End, -1, 0, 0}}},
    {"NestedReadsMultiUser",
     true,
     {{Op::R0, 1, 1, 2},
      {Op::R0, 1, 1, 2},
      {Op::R2, 1, 1, 3},
      {Op::End, -1, 1, 2},
      {Op::End, -1, 1, 2},
      {Op::End, -1, 0, 0}}},
    {"ReadInsideHeldWrite",
     false,
     {{Op::SetWrite, 1, 2, 4},
      {Op::R0, 1, 2, 4},
      {Op::End, -1, 2, 4},
      {Op::W, 1, 2, 4},
      {Op::End, -1, 2, 4},
      {Op::Freigabe, -1, 0, 0}}},
    {"ReadBeforeWriteThenWrite",
     false,
     {{Op::R2, 1, 1, 3}, {Op::W, 1, 1, 4}, {Op::End, -1, 1, 3}, {Op::End, -1, 0, 0}}},
    {"PerformanceThenRead", false, {{Op::Perf, 1, 1, 1}, {Op::R0, 1, 1, 2}, {Op::End, -1, 1, 1}, {Op::End, -1, 0, 0}}},
    {"HeldPerformanceThenWrite",
     true,
     {{Op::SetPerf, 1, 2, 1}, {Op::W, 1, 1, 4}, {Op::End, -1, 2, 1}, {Op::Freigabe, -1, 0, 0}}},
    {"ForcedEndAfterHeld", false, {{Op::SetPerf, 1, 2, 1}, {Op::EndForce, -1, 0, 0}}},
    {"TransactionChangesNothing",
     false,
     {{Op::TxOn, -1, 0, 0},
      {Op::W, 1, 0, 0},
      {Op::R0, 1, 0, 0},
      {Op::End, -1, 0, 0},
      {Op::End, -1, 0, 0},
      {Op::TxOff, -1, 0, 0}}},
    {"ResetPutsBack", false, {{Op::R0, 1, 1, 2}, {Op::Reset, -1, 0, 0}}},
    {"ResetInsideReadPutsBackOneLevel",
     true,
     {{Op::Perf, 1, 1, 1}, {Op::R0, 1, 1, 2}, {Op::Reset, -1, 1, 1}, {Op::End, -1, 0, 0}}},
    // A per-call read cannot become a write on a local multi-user table.
    {"ReadToWriteRefusedMultiUser",
     true,
     {{Op::R0, 1, 1, 2}, {Op::W, 0, 1, 2}, {Op::SetWrite, 0, 1, 2}, {Op::End, -1, 0, 0}}},
    {"ReadToWriteSingleUser",
     false,
     {{Op::R0, 1, 1, 2}, {Op::SetWrite, 1, 2, 4}, {Op::Freigabe, -1, 0, 0}, {Op::End, -1, 0, 0}}},
    {"WriteMultiUser", true, {{Op::W, 1, 1, 4}, {Op::R2, 1, 1, 4}, {Op::End, -1, 1, 4}, {Op::End, -1, 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AccessStateTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexModuleTest, ForcedEndLeavesTheForcedHolder)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(SetPerformanceZugriff(T(), nullptr, Ctx()));
    Idx_ZugriffEnde(T(), Ctx(), false, true);
    EXPECT_EQ(T().accessHolder, DB_GiveCode(storage::kCC_AccForcedEnd));
}

// Local multi-user: a held write access holds the exclusive range until it is
// given up; nested per-call accesses inside it leave it held.
TEST_F(IndexModuleTest, MultiUserLocksFollowTheOutermostAccess)
{
    ASSERT_TRUE(Open(true));
    Table other;
    ASSERT_TRUE(OpenFixtureTable(other, dir_.str(), true));
    ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), 1);
    ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), 1);
    Idx_ZugriffEnde(T(), Ctx());
    // The outer read still holds its shared slot: the range cannot be had.
    EXPECT_FALSE(FileSub_SperreExklusivTest(other.t().file.handle, "x", nullptr, storage::kGiveUpAtFirstFail));
    Idx_ZugriffEnde(T(), Ctx());
    EXPECT_TRUE(FileSub_SperreExklusivTest(other.t().file.handle, "x", nullptr, storage::kGiveUpAtFirstFail));
    FileSub_FreigabeExklusiv(other.t().file.handle);
    CloseFixtureTable(other);
}

// Friends failing in the middle: the performance variant gives back what it
// took; the write variant puts the table back and gives back the friends.
TEST_F(IndexModuleTest, FriendsFailingInTheMiddle)
{
    ASSERT_TRUE(Open(true));
    std::filesystem::create_directories(dir_.str() + "/a");
    Table a;
    ASSERT_TRUE(OpenFixtureTable(a, dir_.str() + "/a", true));
    // A friend whose data file cannot be opened.
    BDatei missing;
    missing.multiUser = 1;
    missing.file.fileName = DBI_StringBufferAdd((dir_.str() + "/MISSING.DTA").c_str(), Ctx());
    BDatei* friends[] = {&a.t(), &missing};

    boxes_.ExpectContaining("#106[", ui::IDOK);
    EXPECT_FALSE(SetPerformanceZugriffWithFriends(T(), nullptr, Ctx(), 2, friends, nullptr));
    EXPECT_EQ(T().accessLevel, storage::kLevelNone);
    EXPECT_EQ(a.t().accessLevel, storage::kLevelNone);
    EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);
    for (BDatei* x : {&T(), &a.t()}) {
        // The region is free again (a second handle can take the range).
        const platform::FileHandle h =
            platform::CreateFile(storage::PoolText(x->file.fileName), platform::kFileRead,
                                 platform::kShareRead | platform::kShareWrite, platform::kOpenExisting, 0);
        EXPECT_TRUE(FileSub_SperreExklusivTest(h, "x", nullptr, storage::kGiveUpAtFirstFail));
        FileSub_FreigabeExklusiv(h);
        platform::CloseFile(h);
    }

    storage::WriteFriendsArgs args;
    args.friendCount = 2;
    args.friends = friends;
    boxes_.ExpectContaining("#106[", ui::IDOK);
    EXPECT_FALSE(SetWriteZugriffWithFriends(T(), nullptr, args, Ctx()));
    EXPECT_EQ(T().accessLevel, storage::kLevelNone);
    EXPECT_EQ(a.t().accessLevel, storage::kLevelNone);
    EXPECT_EQ(Idx_AccessDepth(T()), 0u);
    EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);

    // Both succeed with good friends and end together.
    BDatei* good[] = {&a.t()};
    ASSERT_TRUE(SetPerformanceZugriffWithFriends(T(), nullptr, Ctx(), 1, good, nullptr));
    EXPECT_EQ(T().accessKind, storage::kAccessHeld);
    EXPECT_EQ(a.t().accessKind, storage::kAccessHeld);
    ZugriffFreigabeWithFriends(Ctx(), T(), 1, good);
    EXPECT_EQ(T().accessLevel, storage::kLevelNone);
    EXPECT_EQ(a.t().accessLevel, storage::kLevelNone);
    CloseFixtureTable(a);
}

// The header refresh at the end of an access that changed an index: marker 13,
// the data file's creation stamp and change counter; the data file's second
// counter rises by one.
TEST_F(IndexModuleTest, HeaderRefreshBytes)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(Create(Rec("ANNA", "BERN", 1)), 1);
    const int32_t counter2 = T().kopf.ChangeCount2();
    ASSERT_EQ(Create(Rec("BERT", "CHUR", 2)), 1);
    EXPECT_EQ(T().kopf.ChangeCount2(), counter2 + 1);
    const std::string dta = FileBytes("T.DTA");
    for (const char* name : {"NAME.IDX", "CITY.IDX", "NUM.IDX"}) {
        const std::string idx = FileBytes(name);
        ASSERT_GE(idx.size(), 35u);
        EXPECT_EQ(uint8_t(idx[0]), 13) << name;
        EXPECT_EQ(idx.substr(22, 4), dta.substr(56, 4)) << name;
        const IndexKopf& h = T().indexes[0].kopf;
        EXPECT_EQ(h.DataDate().day, T().kopf.CreationDate().day);
        EXPECT_EQ(h.DataTime().second, T().kopf.CreationTime().second);
    }
    EXPECT_EQ(platform::LoadLE32(dta.data() + 64), uint32_t(T().kopf.ChangeCount2()));
}

}  // namespace
}  // namespace imtest

namespace imtest {
namespace {

// Whether another handle can take the table's whole range at once (no access
// of ours holds a lock on it).
bool RangeFree(BDatei& t)
{
    const platform::FileHandle h =
        platform::CreateFile(storage::PoolText(t.file.fileName), platform::kFileRead,
                             platform::kShareRead | platform::kShareWrite, platform::kOpenExisting, 0);
    const bool free = FileSub_SperreExklusivTest(h, "x", nullptr, storage::kGiveUpAtFirstFail);
    if (free)
        FileSub_FreigabeExklusiv(h);
    platform::CloseFile(h);
    return free;
}

// Accesses of two multi-user tables interleaved, nested and one forgotten in
// the middle: each end gives back its own table's lock, never the other's, and
// a forgotten table starts afresh.
TEST_F(IndexModuleTest, InterleavedAccessesOfTwoTablesEachEndTheirOwn)
{
    ASSERT_TRUE(Open(true));
    std::filesystem::create_directories(dir_.str() + "/a");
    Table a;
    ASSERT_TRUE(OpenFixtureTable(a, dir_.str() + "/a", true));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
        ASSERT_EQ(Idx_Oeffne_R(a.t(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
        ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), storage::kIdxAccessOk);  // inner, changes nothing
        EXPECT_EQ(Idx_AccessDepth(T()), 2u);
        EXPECT_EQ(Idx_AccessDepth(a.t()), 1u);
        Idx_ZugriffEnde(T(), Ctx());
        EXPECT_FALSE(RangeFree(T()));
        Idx_ZugriffEnde(a.t(), Ctx());
        EXPECT_TRUE(RangeFree(a.t()));
        EXPECT_FALSE(RangeFree(T()));
        Idx_ZugriffEnde(T(), Ctx());
        EXPECT_TRUE(RangeFree(T()));
        EXPECT_EQ(Idx_AccessDepth(T()), 0u);
        EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);
    }
    // A table forgotten inside its access: the other keeps its own.
    ASSERT_EQ(Idx_Oeffne_R(a.t(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
    ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
    Idx_ZugriffEnde(a.t(), Ctx(), false, true);  // a forced end forgets the table's accesses
    EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);
    EXPECT_EQ(Idx_AccessDepth(T()), 1u);
    EXPECT_TRUE(RangeFree(a.t()));
    EXPECT_FALSE(RangeFree(T()));
    ASSERT_EQ(Idx_Oeffne_R(a.t(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
    EXPECT_EQ(Idx_AccessDepth(a.t()), 1u);
    Idx_ZugriffEnde(T(), Ctx());
    Idx_ZugriffEnde(a.t(), Ctx());
    EXPECT_TRUE(RangeFree(T()));
    EXPECT_TRUE(RangeFree(a.t()));
    EXPECT_EQ(Idx_AccessDepth(T()), 0u);
    EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);
}

// Nested accesses of two tables deeper than a table's first room for frames:
// the room grows while frames stand on it, and each end still ends its own
// open (only the outermost gives the region lock back), also after a forced
// end of one table in the middle of the other's nesting.
TEST_F(IndexModuleTest, DeepNestingOfTwoTablesGrowsTheFramesAndEachEndsItsOwn)
{
    ASSERT_TRUE(Open(true));
    std::filesystem::create_directories(dir_.str() + "/a");
    Table a;
    ASSERT_TRUE(OpenFixtureTable(a, dir_.str() + "/a", true));
    constexpr size_t kDepth = 40;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (size_t i = 0; i < kDepth; ++i) {
            ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
            if (i % 3 == 0) {
                ASSERT_EQ(Idx_Oeffne_R(a.t(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
            }
        }
        EXPECT_EQ(Idx_AccessDepth(T()), kDepth);
        EXPECT_EQ(Idx_AccessDepth(a.t()), (kDepth + 2) / 3);
        EXPECT_EQ(T().accessLevel, storage::kLevelRead);
        for (size_t i = kDepth; i-- > 0;) {
            if (i % 3 == 0)
                Idx_ZugriffEnde(a.t(), Ctx());
            Idx_ZugriffEnde(T(), Ctx());
            EXPECT_EQ(Idx_AccessDepth(T()), i);
            if (i > 0) {
                EXPECT_FALSE(RangeFree(T())) << i;
                EXPECT_EQ(T().accessLevel, storage::kLevelRead) << i;
            }
        }
        EXPECT_TRUE(RangeFree(T()));
        EXPECT_TRUE(RangeFree(a.t()));
        EXPECT_EQ(T().accessLevel, storage::kLevelNone);
        EXPECT_EQ(a.t().accessLevel, storage::kLevelNone);
        EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);
    }
    // A forced end of the other table deep inside this one's nesting.
    for (size_t i = 0; i < kDepth; ++i) {
        ASSERT_EQ(Idx_Oeffne_R(T(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
        ASSERT_EQ(Idx_Oeffne_R(a.t(), nullptr, 0, Ctx()), storage::kIdxAccessOk);
    }
    Idx_ZugriffEnde(a.t(), Ctx(), false, true);
    EXPECT_EQ(Idx_AccessDepth(a.t()), 0u);
    EXPECT_TRUE(RangeFree(a.t()));
    for (size_t i = kDepth; i-- > 0;) {
        EXPECT_FALSE(RangeFree(T())) << i;
        Idx_ZugriffEnde(T(), Ctx());
    }
    EXPECT_TRUE(RangeFree(T()));
    EXPECT_EQ(Idx_AccessDepth(T()), 0u);
}

// Two openings of one multi-user table. A write changes the data file (a new
// block, an old one freed, a record rewritten) before its header write raises
// the change counter. When the writer dies at any of its writes, or its writes
// fail from some point on, the file may have changed all the same: the other
// opening must see it at its next access. Else its next create takes the moved
// or new record's block for free room, and a record reported written long
// before is gone from the file.
enum class Change { kMovingRewrite, kRewriteInPlace, kCreate, kDelete };

// A box of the chain check's: damage found (530), links or lengths rebuilt
// (531, 532), a gap bridged (514), the repair done (1014-1016, 1003).
bool ChainMendReport(const std::string& text)
{
    for (const char* n : {"#530[", "#531[", "#532[", "#514[", "#1014[", "#1015[", "#1016[", "#1003["})
        if (text.find(n) != std::string::npos)
            return true;
    return false;
}
enum class Fault { kFailsFromThenOn, kFailsOnce, kKilled };

struct LateCase {
    const char* name;
    Change change;
    Fault fault;
    storage::Durability durability = storage::Durability::kFlushAtAccessEnd;
    // The moves go into free room that they split (its rest a free block of its
    // own, the block behind it linked back to that rest), and the other opening
    // then fills the room whole with a record of its own and frees the block
    // behind it: a link the cut-short change left half made is then followed.
    bool room = false;
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class TwoOpeningsTest : public IndexModuleTest {
protected:
    static constexpr uint32_t kRecords = 10;

    static std::string Name(uint32_t i) { return "n" + std::to_string(i); }
    static Bytes Old(uint32_t i) { return Rec(Name(i), "C", i, i); }
    // What the change makes of record i (a created one is named "x" and i).
    static Bytes New(Change change, uint32_t i)
    {
        if (change == Change::kCreate)
            return Rec("x" + std::to_string(i), "X", 100 + i, i);
        if (change == Change::kRewriteInPlace)
            return Rec(Name(i), "D", i, i);  // another city, the same length
        // A record whose tail no longer zeros no longer fits its block: it moves.
        Bytes r = Old(i);
        for (uint32_t k = 24; k < kRecordSize; ++k)
            r[k] = uint8_t(k * 37 + i);
        return r;
    }

    // A record of no zero bytes, which its block stores as it is (no shorter):
    // the other opening's create. In room cases it fills the rest of the room
    // whole (too little is left over to split it).
    static Bytes Late(bool room)
    {
        if (!room)
            return Rec("late", "L", 99, 99);
        Bytes r = Rec("lateroomxy", "LLLL", 0x4C617465u, 0x61746521u);
        for (uint32_t k = 24; k < kRecordSize; ++k)
            r[k] = uint8_t(0x80 | (k * 29));
        return r;
    }
    static constexpr uint32_t kRoomRecords = 7;  // deleted again: the room

    // A fresh table of kRecords records, opened twice. With `room`, free room
    // of kRoomRecords records follows them, then the record "tail".
    void Fresh(Table& other, bool room = false)
    {
        for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
            std::filesystem::remove_all(e.path());
        ASSERT_TRUE(Open());
        for (uint32_t i = 0; i < kRecords; ++i)
            ASSERT_EQ(Create(Old(i)), 1);
        if (room) {
            for (uint32_t i = 0; i < kRoomRecords; ++i)
                ASSERT_EQ(Create(Rec("g" + std::to_string(i), "G", 200 + i, i)), 1);
            ASSERT_EQ(Create(Rec("tail", "T", 300, 3)), 1);
            for (uint32_t i = 0; i < kRoomRecords; ++i) {
                Bytes held;
                ASSERT_EQ(LockByName("g" + std::to_string(i), held), 1);
                ASSERT_TRUE(Index_Delete(T(), held.data(), Ctx()));
            }
        }
        Close();
        ASSERT_TRUE(Open(true));
        ASSERT_TRUE(OpenFixtureTable(other, dir_.str(), true));
    }

    // The killed writer's opening in this process goes as the dead process's
    // did: its handles close (and the locks the child took on them with them),
    // nothing is written.
    static void ForgetAsTheDeadOneDid(Table& writer)
    {
        BDatei& w = writer.t();
        for (uint8_t i = 0; i < w.indexCount; ++i) {
            IndexDeskriptor& x = w.indexes[i];
            platform::CloseFile(x.file.handle);
            x.file.handle = platform::kInvalidFileHandle;
            storage::FreeImage(x.file, Ctx());
        }
        Idx_AccessForget(w);
        writer.f.Close();
    }

    // The other opening's work showed no box but the chain check's reports of
    // what it mended (as the open would have told them); both openings closed,
    // the table opened again: its records by name. False when it did not open.
    bool ReopenedByName(Table& other, std::map<std::string, Bytes>& byName)
    {
        for (const auto& box : boxes_.backend().Unexpected()) {
            EXPECT_TRUE(ChainMendReport(box.text)) << box.text;
        }
        CloseFixtureTable(other);
        Close();
        boxes_.backend().Clear();
        if (!Open())
            return false;
        for (const auto& [n, r] : AllRecords(T()))
            byName[NameOf(r)] = r;
        return true;
    }

    // The change on record i through an opening: 1 when done.
    static int Make(BDatei& t, Change change, uint32_t i)
    {
        const Bytes r = New(change, i);
        if (change == Change::kCreate) {
            CStr1000 collector;
            return Index_Create(t, r.data(), kRecordSize, &collector, false, Ctx());
        }
        Bytes held = Rec(Name(i), "", 0);
        uint32_t length = 0;
        Index_Set(t, 0);
        if (Index_SeekGet(t, held.data(), true, length, nullptr, Ctx()) != 1)
            return 0;
        if (change == Change::kDelete)
            return Index_Delete(t, held.data(), Ctx()) ? 1 : 0;
        return Index_Write(t, r.data(), kRecordSize, 1, nullptr, Ctx());
    }
};

class AnotherOpeningTest : public TwoOpeningsTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(AnotherOpeningTest, SeesAWriteCutShortAtAnyOfItsWritesAndLosesNothing)
{
    const LateCase& c = GetParam();
    struct Keep {
        storage::Durability before = storage::BlockFiles().durability;
        ~Keep() { storage::BlockFiles().durability = before; }
    } keep;
    storage::BlockFiles().durability = c.durability;
    Table other;
    // The data file's writes of the same change on another record.
    Fresh(other, c.room);
    uint32_t writes = 0;
    {
        platform::ScopedFileFault count({platform::FileOp::kWrite, "T.DTA", 0});
        ASSERT_EQ(Make(T(), c.change, 5), 1);
        writes = platform::FileFaultMatches();
    }
    ASSERT_GT(writes, 1u);
    CloseFixtureTable(other);
    Close();
    for (uint32_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes));
        Fresh(other, c.room);
        // The killed writer's own opening, made before the other one reads.
        Table writer;
        if (c.fault == Fault::kKilled) {
            ASSERT_TRUE(OpenFixtureTable(writer, dir_.str(), true));
        }
        ASSERT_EQ(Make(T(), c.change, 5), 1);
        // The other opening reads: its images are those of the file now.
        Bytes seen = Rec(Name(2), "", 0);
        uint32_t length = 0;
        Index_Set(other.t(), 0);
        ASSERT_EQ(Index_SeekGet(other.t(), seen.data(), false, length, nullptr, Ctx()), 1);
        const platform::FileFault fault{
            platform::FileOp::kWrite, "T.DTA", k, c.fault == Fault::kFailsFromThenOn ? 0u : 1u,
            c.fault == Fault::kKilled ? platform::FaultAction::kStop : platform::FaultAction::kFail};
        bool reported = false;  // the cut-short change reported done all the same
        if (c.fault == Fault::kKilled) {
            // A process of its own on the writer's opening.
            const auto child = [&] {
                platform::SetFileFault(fault);
                Make(writer.t(), c.change, 3);
                std::_Exit(0);
            };
            EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGKILL), "");
            ForgetAsTheDeadOneDid(writer);
        } else {
            int r = 0;
            {
                platform::ScopedFileFault failing(fault);
                r = Make(T(), c.change, 3);
                EXPECT_GE(platform::FileFaultHits(), 1u);
            }
            // A write the change can do without (the zero fill of a freed
            // block, the second counter's header) fails without failing it.
            reported = r == 1;
            // The writer's keys agree with its records at once, whatever landed.
            EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
        }
        boxes_.backend().Clear();
        const Bytes late = Late(c.room);
        CStr1000 collector;
        ASSERT_EQ(Index_Create(other.t(), late.data(), kRecordSize, &collector, false, Ctx()), 1);
        if (c.room) {
            // The block behind the room goes: its back link leads to the block
            // before it, whatever the cut-short change left.
            Bytes held = Rec("tail", "", 0);
            uint32_t length = 0;
            Index_Set(other.t(), 0);
            ASSERT_EQ(Index_SeekGet(other.t(), held.data(), true, length, nullptr, Ctx()), 1);
            ASSERT_TRUE(Index_Delete(other.t(), held.data(), Ctx()));
            // The other opening's image is a sound chain (room left unlisted by
            // the cut aside): what it frees and takes next relies on it.
            const std::string problem = bftest::CheckBlockFile(other.f, true, false);
            EXPECT_TRUE(bftest::OnlyUnlistedRoom(problem)) << problem;
        }
        // No header the other opening read failed.
        std::map<std::string, Bytes> byName;
        ASSERT_TRUE(ReopenedByName(other, byName));
        for (uint32_t i = 0; i < kRecords; ++i) {
            const std::string name = Name(i);
            if (i == 3) {
                // Cut short: the record as before or as changed (a delete may have landed).
                if (c.change == Change::kDelete && reported) {
                    EXPECT_FALSE(byName.count(name)) << name << " reported deleted";
                } else if (byName.count(name)) {
                    const bool changed = c.change != Change::kCreate && c.change != Change::kDelete;
                    if (reported && changed) {
                        EXPECT_EQ(byName[name], New(c.change, 3)) << name << " reported written";
                    } else {
                        EXPECT_TRUE(byName[name] == Old(3) || byName[name] == New(c.change, 3)) << name;
                    }
                } else {
                    EXPECT_EQ(c.change, Change::kDelete) << name << " lost";
                }
                continue;
            }
            if (i == 5 && c.change == Change::kDelete) {
                EXPECT_FALSE(byName.count(name));
                continue;
            }
            ASSERT_TRUE(byName.count(name)) << name << " lost";
            EXPECT_EQ(byName[name], i == 5 && c.change != Change::kCreate ? New(c.change, 5) : Old(i)) << name;
        }
        if (c.change == Change::kCreate) {
            ASSERT_TRUE(byName.count("x5"));
            EXPECT_EQ(byName["x5"], New(c.change, 5));
            if (reported) {
                EXPECT_TRUE(byName.count("x3")) << "x3 reported created";
            }
            if (byName.count("x3")) {
                EXPECT_EQ(byName["x3"], New(c.change, 3));
            }
        }
        ASSERT_TRUE(byName.count(NameOf(late))) << "the other opening's create lost";
        EXPECT_EQ(byName[NameOf(late)], late);
        if (c.room) {
            // The room's records and "tail" are gone, nothing else (room rows move).
            EXPECT_FALSE(byName.count("tail")) << "deleted by the other opening";
            EXPECT_EQ(byName.size(), kRecords + 1);
        }
        EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
        Close();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnotherOpeningTest,
    ::testing::Values(
        // A header write that fails after the block write (the case first met).
        LateCase{"MovingRewriteFailsOnce", Change::kMovingRewrite, Fault::kFailsOnce},
        // A disk that fills up: nothing from that write on reaches the file.
        LateCase{"MovingRewriteFailsFromThenOn", Change::kMovingRewrite, Fault::kFailsFromThenOn},
        // The writer killed, e.g. after the new block and before the header.
        LateCase{"MovingRewriteKilled", Change::kMovingRewrite, Fault::kKilled},
        // In place the block is all that changes in the data file; the keys move.
        LateCase{"RewriteInPlaceFailsOnce", Change::kRewriteInPlace, Fault::kFailsOnce},
        LateCase{"RewriteInPlaceKilled", Change::kRewriteInPlace, Fault::kKilled},
        // A new block at the end (the file grows) or in freed room.
        LateCase{"CreateFailsOnce", Change::kCreate, Fault::kFailsOnce},
        LateCase{"CreateFailsFromThenOn", Change::kCreate, Fault::kFailsFromThenOn},
        LateCase{"CreateKilled", Change::kCreate, Fault::kKilled},
        // A freed block: the other opening may take it once it knows.
        LateCase{"DeleteFailsOnce", Change::kDelete, Fault::kFailsOnce},
        LateCase{"DeleteKilled", Change::kDelete, Fault::kKilled},
        // Under write-through the counter's write joins the markers' round.
        LateCase{"WriteThroughMovingRewriteFailsOnce", Change::kMovingRewrite, Fault::kFailsOnce,
                 storage::Durability::kWriteThrough},
        LateCase{"WriteThroughMovingRewriteKilled", Change::kMovingRewrite, Fault::kKilled,
                 storage::Durability::kWriteThrough},
        LateCase{"WriteThroughRewriteInPlaceKilled", Change::kRewriteInPlace, Fault::kKilled,
                 storage::Durability::kWriteThrough},
        LateCase{"WriteThroughCreateFailsFromThenOn", Change::kCreate, Fault::kFailsFromThenOn,
                 storage::Durability::kWriteThrough},
        LateCase{"WriteThroughCreateKilled", Change::kCreate, Fault::kKilled, storage::Durability::kWriteThrough},
        LateCase{"WriteThroughDeleteFailsOnce", Change::kDelete, Fault::kFailsOnce, storage::Durability::kWriteThrough},
        LateCase{"WriteThroughDeleteKilled", Change::kDelete, Fault::kKilled, storage::Durability::kWriteThrough},
        // The move splits free room: its rest and the back link of the block
        // behind it are written before the record's block. Cut between them,
        // the room is still one free block on the disk while the block behind
        // it names the rest as the block before it.
        LateCase{"MovingRewriteIntoRoomKilled", Change::kMovingRewrite, Fault::kKilled,
                 storage::Durability::kFlushAtAccessEnd, true},
        LateCase{"MovingRewriteIntoRoomFailsOnce", Change::kMovingRewrite, Fault::kFailsOnce,
                 storage::Durability::kFlushAtAccessEnd, true},
        LateCase{"WriteThroughMovingRewriteIntoRoomKilled", Change::kMovingRewrite, Fault::kKilled,
                 storage::Durability::kWriteThrough, true},
        LateCase{"WriteThroughMovingRewriteIntoRoomFailsFromThenOn", Change::kMovingRewrite, Fault::kFailsFromThenOn,
                 storage::Durability::kWriteThrough, true}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// A move cut short after its new block and before the free of the old one
// leaves the record in both blocks. The other opening must work on the copy
// that the next open keeps (the one further on in the file): were it to
// rewrite the other one, its write, reported done, would be lost at that open
// to the dead writer's copy. Here the dead writer's move goes into the room
// behind the records, the other opening then makes room in front of them and
// moves the record there with a rewrite of its own, for each write of the
// move cut in turn.
TEST_F(TwoOpeningsTest, ARecordAKilledMoveLeftInTwoBlocksKeepsTheOtherOpeningsRewrite)
{
    // The dead writer's record grows by a little (it moves), the other's by
    // more (it moves again, out of the block the dead writer wrote).
    const auto version = [](uint32_t value, uint32_t noise) {
        Bytes r = Rec(Name(3), "C", 3, value);
        for (uint32_t k = 24; k < 24 + noise; ++k)
            r[k] = uint8_t(0x80 | (k * 13 + value));
        return r;
    };
    const Bytes dead = version(30, 8), rewritten = version(31, kRecordSize - 24);
    auto write = [](BDatei& t, const Bytes& r) {
        Bytes held = Rec(Name(3), "", 0);
        uint32_t length = 0;
        Index_Set(t, 0);
        if (Index_SeekGet(t, held.data(), true, length, nullptr, Ctx()) != 1)
            return 0;
        return Index_Write(t, r.data(), kRecordSize, 1, nullptr, Ctx());
    };
    Table other;
    Fresh(other, true);
    uint32_t writes = 0;
    {
        platform::ScopedFileFault count({platform::FileOp::kWrite, "T.DTA", 0});
        ASSERT_EQ(write(T(), dead), 1);
        writes = platform::FileFaultMatches();
    }
    ASSERT_GT(writes, 1u);
    CloseFixtureTable(other);
    Close();
    for (uint32_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes));
        Fresh(other, true);
        Table writer;
        ASSERT_TRUE(OpenFixtureTable(writer, dir_.str(), true));
        Bytes seen = Rec(Name(2), "", 0);
        uint32_t length = 0;
        Index_Set(other.t(), 0);
        ASSERT_EQ(Index_SeekGet(other.t(), seen.data(), false, length, nullptr, Ctx()), 1);
        const auto child = [&] {
            platform::SetFileFault({platform::FileOp::kWrite, "T.DTA", k, 1, platform::FaultAction::kStop});
            write(writer.t(), dead);
            std::_Exit(0);
        };
        EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGKILL), "");
        ForgetAsTheDeadOneDid(writer);

        boxes_.backend().Clear();
        for (uint32_t i = 0; i < 3; ++i) {
            Bytes held = Rec(Name(i), "", 0);
            Index_Set(other.t(), 0);
            ASSERT_EQ(Index_SeekGet(other.t(), held.data(), true, length, nullptr, Ctx()), 1);
            ASSERT_TRUE(Index_Delete(other.t(), held.data(), Ctx()));
        }
        ASSERT_EQ(write(other.t(), rewritten), 1);
        std::map<std::string, Bytes> byName;
        ASSERT_TRUE(ReopenedByName(other, byName));
        EXPECT_EQ(byName[Name(3)], rewritten) << "the other opening's rewrite, reported done, lost";
        for (uint32_t i = 4; i < kRecords; ++i) {
            EXPECT_EQ(byName[Name(i)], Old(i)) << Name(i);
        }
        EXPECT_EQ(byName.size(), kRecords - 3 + 1);  // n3 to n9 and "tail"
        EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
        Close();
    }
}

}  // namespace
}  // namespace imtest
