// The access state of a table: kind, level and nesting through every open and
// end, held accesses, transactions, friends failing in the middle, and the
// header refresh at the end of an access.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "storage/access/accessstate.h"
#include "storage/access/callcodes_access.h"
#include "storage/blockfile/dtakopf.h"
#include "storage/blockfile/errors.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "storage/locks/regionlock.h"
#include "ui/message_box.h"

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

}  // namespace
}  // namespace imtest
