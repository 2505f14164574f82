// Counts and index transactions on the index module's three-index table,
// opened as the table layer opens it: the count's access, ordinal positioning
// through the selection, and transactions around Index_Create and
// Index_Delete seen again after a close and a new open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "storage/blockfile/errors.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "storage/indextransaction/indextransaction.h"
#include "storage/selection/counting.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace imtest {
namespace {

class CountOnIndexModule : public IndexModuleTest {
protected:
    CountOnIndexModule() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str())
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        storage::ResetSelectionGlobals();
    }
    // Records n0 .. n(count-1): city "C" + i % 4, number 1000 - i.
    void Fill(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(Create(Rec(std::string("n").append(std::to_string(100 + i)),
                                 std::string("C").append(std::to_string(i % 4)), 1000 - i, i)),
                      1);
    }

    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
};

TEST_F(CountOnIndexModule, CountAndOrdinalPositioningFollowTheSelection)
{
    ASSERT_TRUE(Open());
    Fill(40);
    Index_Set(T(), 2);  // by number: records in falling i
    // Byte 10 is the city's first byte 'C' for all; byte 11 is '0' + i % 4.
    const int32_t n = Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('1'));
    ASSERT_EQ(n, 10);
    EXPECT_EQ(T().accessKind, storage::kAccessNone);
    EXPECT_EQ(Idx_AccessDepth(T()), 0u);
    // Entry k of the selection: i = 37, 33, ... (number order rises as i falls).
    for (int32_t k = 1; k <= n; ++k) {
        Bytes r(kRecordSize, 0);
        uint32_t length = 0;
        ASSERT_EQ(Index_GoAndGet(T(), k, r.data(), false, length, nullptr, rectest::Ctx()), 1) << k;
        EXPECT_EQ(ValueOf(r), uint32_t(37 - 4 * (k - 1))) << k;
    }
    // A count with the same test again takes the list as it stands.
    EXPECT_EQ(Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('1')), 10);
    EXPECT_EQ(storage::Selections().walks, 1u);
    // A change of the data makes the next count walk again.
    ASSERT_EQ(Create(Rec("new", "C1", 5000, 99)), 1);
    EXPECT_EQ(Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('1')), 11);
    EXPECT_EQ(storage::Selections().walks, 2u);
}

// Two openings of one multi-user table: a count of one sees what the other
// wrote in the meantime, and walks again because the data changed.
TEST_F(CountOnIndexModule, CountOnAMultiUserTableSeesAnotherOpeningsWrites)
{
    ASSERT_TRUE(Open());
    Fill(12);
    Close();
    ASSERT_TRUE(Open(true));
    Table other;
    ASSERT_TRUE(OpenFixtureTable(other, dir_.str(), true));
    Index_Set(T(), 0);
    EXPECT_EQ(Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('2')), 3);
    ASSERT_EQ(SetWriteZugriff(other.t(), nullptr, 6, 0, rectest::Ctx()), 1);
    CStr1000 collector;
    const Bytes r = Rec("late", "C2", 7777, 1);
    ASSERT_EQ(Index_Create(other.t(), r.data(), kRecordSize, &collector, false, rectest::Ctx()), 1);
    ZugriffFreigabe(rectest::Ctx(), other.t());
    {
        // Counted inside the other opening's index context, which is current
        // again after the count.
        IdxKontextObj outer(other.t().indexes[0], rectest::Ctx());
        const storage::IndexContext before = storage::CurrentIndexContext();
        EXPECT_EQ(Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('2')), 4);
        const storage::IndexContext& after = storage::CurrentIndexContext();
        EXPECT_EQ(after.idx, before.idx);
        EXPECT_EQ(after.k, before.k);
        EXPECT_EQ(after.compareLength, before.compareLength);
        EXPECT_EQ(after.slot, before.slot);
        EXPECT_EQ(after.lastCompare, before.lastCompare);
    }
    EXPECT_EQ(storage::CurrentIndexContext().idx, nullptr);
    EXPECT_EQ(storage::Selections().walks, 2u);
    EXPECT_EQ(T().accessKind, storage::kAccessNone);
    CloseFixtureTable(other);
}

TEST_F(CountOnIndexModule, TransactionCommitAndRollbackKeepIndexesAndRecordsTogether)
{
    ASSERT_TRUE(Open());
    Fill(20);
    const auto before = AllRecords(T());
    ASSERT_TRUE(Index_TransaktionsAnfang(T(), rectest::Ctx()));
    for (uint32_t i = 0; i < 30; ++i)
        ASSERT_EQ(Create(Rec(std::string("t").append(std::to_string(i)), "X", 2000 + i, i)), 1);
    ASSERT_TRUE(Index_Transaktionsende(T(), false, rectest::Ctx()));
    EXPECT_EQ(AllRecords(T()), before);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");

    ASSERT_TRUE(Index_TransaktionsAnfang(T(), rectest::Ctx()));
    for (uint32_t i = 0; i < 30; ++i)
        ASSERT_EQ(Create(Rec(std::string("t").append(std::to_string(i)), "X", 2000 + i, i)), 1);
    Bytes held;
    ASSERT_EQ(LockByName("n105", held), 1);
    ASSERT_TRUE(Index_Delete(T(), nullptr, rectest::Ctx()));
    ASSERT_TRUE(Index_Transaktionsende(T(), true, rectest::Ctx()));
    const auto after = AllRecords(T());
    EXPECT_EQ(after.size(), 49u);
    Close();
    for (const char* name : {"NAME.IDX", "CITY.IDX", "NUM.IDX"}) {
        ASSERT_TRUE(std::filesystem::exists(Path(name))) << name;
        EXPECT_EQ(FileBytes(name)[0], 13) << name;
    }
    ASSERT_TRUE(Open());
    EXPECT_EQ(AllRecords(T()), after);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
}

// A list held by another opening is counted under a name of the table's own;
// closing the table removes that list (the index's own file stays).
TEST_F(CountOnIndexModule, CloseRemovesTheListKeptUnderAnOwnName)
{
    ASSERT_TRUE(Open());
    Fill(20);
    Index_Set(T(), 2);
    ASSERT_EQ(Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('1')), 5);
    const std::string shared = storage::PoolText(T().indexes[T().currentIndex].selectionFullName);
    ASSERT_FALSE(shared.empty());
    Close();
    const platform::FileHandle other = platform::CreateFile(shared, platform::kFileRead | platform::kFileWrite,
                                                            platform::kShareNone, platform::kOpenExisting, 0);
    ASSERT_NE(other, platform::kInvalidFileHandle);
    ASSERT_TRUE(Open());
    Index_Set(T(), 2);
    // The user is told that the count works on a file of its own (text 1049).
    boxes_.ExpectContaining("ERROR(01049)", ui::IDOK);
    ASSERT_EQ(Index_GetSatzZahl(T(), 11, 1, 1, rectest::Ctx(), uint8_t('1')), 5);
    boxes_.Verify();
    const std::string own = storage::PoolText(T().indexes[T().currentIndex].selectionFullName);
    EXPECT_NE(own, shared);
    EXPECT_TRUE(std::filesystem::exists(own));
    Close();
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(std::filesystem::exists(shared));
    platform::CloseFile(other);
}

}  // namespace
}  // namespace imtest
