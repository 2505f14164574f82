// Table use: nested use objects restore the current table and index; a use
// object gives up only what it took; group locks with friend tables.
#include "tables/use/use.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

class UseTest : public dicttest::CatalogueFixture {
protected:
    UseTest()
    {
        ResetOpenState();
        ResetUseState();
        // Three file tables A, B, C with two indexes each.
        for (const char* name : {"TabA", "TabB", "TabC"}) {
            DB_Tabelle(name);
            DB_Feld("Nr A 10 HI");
            DB_Feld(("Ort A 8 SI_" + std::string(name) + "Ort_1").c_str());
            buffers_.emplace_back(18, 0);
            EXPECT_EQ(DB_Open(buffers_.back().data(), 18, 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0, 0, 0,
                              CallCodeRec(0)),
                      kOpenDone);
        }
        DB_UseNr(0, 0, 1);
    }
    ~UseTest() override
    {
        while (Dict().tableCount > 0) {
            Dict().DBI_AktTabelle = deftest::LastTableNr();
            DB_Close(CallCodeRec(0));
        }
        ResetIndexModule();
        ResetAccessState();
        ResetRecordGlobals();
        ResetBlockFileGlobals();
        for (PtrRec* r : {&DBI_MainBuffer, &DBI_GlobalBlock})
            if (r->HasBlock() || r->IsFlushed())
                MemFree(r, CallCodeRec());
        ResetOpenState();
    }
    static int32_t Level(uint16_t table) { return Tab(table).file.accessLevel; }

    kvtest::TempDir dir_;
    std::vector<std::vector<uint8_t>> buffers_;
};

TEST_F(UseTest, NestedUseObjectsRestoreTableAndIndex)
{
    DB_UseNr(0, 1, 1);
    {
        DB_UseObj outer = DB_UseObj::DB_UseObj_Nr(1, 5);
        EXPECT_EQ(Dict().DBI_AktTabelle, 1);
        EXPECT_EQ(Dict().currentIndex, 0);
        {
            DB_UseObj inner = DB_UseObj::DB_UseObj_Nr(2, 6);
            EXPECT_EQ(Dict().DBI_AktTabelle, 2);
            EXPECT_EQ(LUOCC, 6u);
            DB_UseNr(2, 1, 7);  // work inside may switch the index
        }
        EXPECT_EQ(Dict().DBI_AktTabelle, 1);
        EXPECT_EQ(Dict().currentIndex, 0);
    }
    EXPECT_EQ(Dict().DBI_AktTabelle, 0);
    EXPECT_EQ(Dict().currentIndex, 1);
}

TEST_F(UseTest, AnObjectGivesUpOnlyWhatItTook)
{
    {
        DB_UseObj outer = DB_UseObj::DB_UseObj_Nr(0, 5);
        ASSERT_TRUE(outer.WLock(6, 6, 0));
        EXPECT_EQ(Level(0), kLevelWrite);
        {
            DB_UseObj inner = DB_UseObj::DB_UseObj_Nr(0, 6);
            EXPECT_TRUE(inner.WLock(6, 6, 0));
            EXPECT_TRUE(inner.PerformanceLock());
        }
        EXPECT_EQ(Level(0), kLevelWrite);  // the inner object took nothing
        EXPECT_EQ(outer.Release(7), kLevelNone);
        EXPECT_EQ(Level(0), kLevelNone);
    }
    {
        DB_UseObj o = DB_UseObj::DB_UseObj_Nr(1, 5);
        ASSERT_TRUE(o.PerformanceLock());
        EXPECT_EQ(Level(1), kLevelPerformance);
    }
    EXPECT_EQ(Level(1), kLevelNone);
}

TEST_F(UseTest, GroupWriteLockIsTakenAndGivenUpInOneRequest)
{
    DB_UseObj b = DB_UseObj::DB_UseObj_Nr(1, 11);
    DB_UseObj c = DB_UseObj::DB_UseObj_Nr(2, 12);
    {
        DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
        ASSERT_TRUE(a.WLockWithFriends(&b, &c));
        EXPECT_EQ(a.friendCount(), 2u);
        EXPECT_TRUE(b.groupMember());
        EXPECT_TRUE(c.groupMember());
        for (uint16_t t : {0, 1, 2})
            EXPECT_EQ(Level(t), kLevelWrite) << t;
    }
    for (uint16_t t : {0, 1, 2})
        EXPECT_EQ(Level(t), kLevelNone) << t;
}

TEST_F(UseTest, FriendsAlreadyLockedLeaveTheOwnTableOnly)
{
    DB_UseObj b = DB_UseObj::DB_UseObj_Nr(1, 11);
    ASSERT_TRUE(b.PerformanceLock());
    {
        DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
        ASSERT_TRUE(a.PerformanceLockWithFriends(&b));
        EXPECT_EQ(a.friendCount(), 0u);
        EXPECT_FALSE(b.groupMember());
        EXPECT_EQ(Level(0), kLevelPerformance);
    }
    EXPECT_EQ(Level(0), kLevelNone);
    EXPECT_EQ(Level(1), kLevelPerformance);  // b's own access stays until b ends
}

}  // namespace
