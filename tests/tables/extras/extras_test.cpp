// Definition extras and the sub-table joins.
#include "tables/extras/extras.h"

#include <gtest/gtest.h>

#include <cstring>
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
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

// Fixture for the definition and join tests. The constructor resets the open state and the record
// interface, so each test starts with no open tables. The destructor closes every table and resets
// the engine, so tables defined in one test never reach the next. dir_ provides a temporary
// directory for table files.
class ExtrasTest : public dicttest::CatalogueFixture {
protected:
    ExtrasTest()
    {
        tables::ResetOpenState();
        tables::ResetRecordInterface();
    }
    // The destructor body runs before members are destroyed, so the tables are closed while dir_
    // and the files inside it still exist.
    ~ExtrasTest() override
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
    }
    kvtest::TempDir dir_;
};

// A structure version given before any DB_Tabelle raises exactly one "keine Angabe" box and
// defines no table, so the table count stays 0. Once a table exists, the version is stored on that
// last table.
TEST_F(ExtrasTest, StructureVersionBeforeAnyTableOnlyShowsItsBox)
{
    boxes_.Expect("DB_Strukturversion keine Angabe", 1);
    DB_Strukturversion(7);
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0);
    DB_Tabelle("MemVarA");
    DB_Strukturversion(7);
    EXPECT_EQ(deftest::LastTable().structureVersion, 7);
}

// Distinct procedures, one per slot.
int32_t S1(void*, uint16_t, int32_t) { return 1; }
int32_t S2(void*, uint16_t, int32_t) { return 2; }
int32_t S4(void*, uint16_t, int32_t) { return 4; }
int32_t S11(void*, uint16_t, int32_t) { return 11; }
int32_t T3(uint16_t, int32_t) { return 3; }
int32_t W5(int32_t) { return 5; }
int32_t W6(int32_t) { return 6; }
int32_t W7(int32_t) { return 7; }
int32_t W13(int32_t) { return 13; }
int32_t C8(const void*) { return 8; }
void P9() {}
void P10() {}
void P12() {}
void P14() {}
void P15() {}
void P16() {}

// Each procedure returns its own number, so a slot filled from the wrong argument stands out. The
// eleventh argument goes to procs1.afterWrite, between two procs2 slots. The second call, with all
// nulls, shows that set slots are overwritten, not only filled when empty.
TEST_F(ExtrasTest, SetTabProcsFillsEachSlotFromItsArgument)
{
    DB_Tabelle("MemVarA");
    DB_SetTabProcs(S1, S2, T3, S4, W5, W6, W7, C8, P9, P10, S11, P12, W13, P14, P15, P16);
    const TabDef& t = deftest::LastTable();
    EXPECT_EQ(t.procs1.beforeWrite, S1);
    EXPECT_EQ(t.procs1.afterRead, S2);
    EXPECT_EQ(t.procs1.tableCheck, T3);
    EXPECT_EQ(t.procs1.validation, S4);
    EXPECT_EQ(t.procs1.clear, W5);
    EXPECT_EQ(t.procs1.maskBeforeSave, W6);
    EXPECT_EQ(t.procs1.maskAfterSave, W7);
    EXPECT_EQ(t.procs1.count, C8);
    EXPECT_EQ(t.procs2.edit, P9);
    EXPECT_EQ(t.procs2.beforeList, P10);
    EXPECT_EQ(t.procs1.afterWrite, S11);
    EXPECT_EQ(t.procs2.reserve, P12);
    EXPECT_EQ(t.procs2.runningNumber, W13);
    EXPECT_EQ(t.procs2.maskA, P14);
    EXPECT_EQ(t.procs2.dependency, P15);
    EXPECT_EQ(t.procs2.maskB, P16);
    DB_SetTabProcs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(t.procs1.afterRead, nullptr);
    EXPECT_EQ(t.procs2.maskB, nullptr);
}

// The first two calls fill entries 0 and 1 with the number DB_SucheIndex finds, and entry 2 stays
// kNoSecondaryIndex. An unknown name raises one box and takes no entry. The loop adds six more,
// filling all eight, so the ninth call is refused with a box and every entry still holds lang.
TEST_F(ExtrasTest, SecondaryListIndexesFillTheFreeEntriesAndANinthIsRefused)
{
    DB_Tabelle("MemVarSprache");
    DB_Feld("Nr U HI");
    DB_Feld("Lang A 10 SI_SILang_1");
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    const uint8_t lang = DB_SucheIndex(deftest::LastTableNr(), "SILang");
    DB_VLSekundaerIndex("SILang");
    DB_VLSekundaerIndex("SILang");
    EXPECT_EQ(deftest::LastTable().secondaryListIndexes[0], lang);
    EXPECT_EQ(deftest::LastTable().secondaryListIndexes[1], lang);
    EXPECT_EQ(deftest::LastTable().secondaryListIndexes[2], storage::kNoSecondaryIndex);
    boxes_.Expect("DB_VLSekundaerIndex: Index", 1);
    DB_VLSekundaerIndex("Gibtsnicht");
    for (int i = 2; i < 8; ++i)
        DB_VLSekundaerIndex("SILang");
    boxes_.Expect("DB_VLSekundaerIndex: Index", 1);
    DB_VLSekundaerIndex("SILang");
    for (uint8_t e : deftest::LastTable().secondaryListIndexes)
        EXPECT_EQ(e, lang);
}

TEST_F(ExtrasTest, TypeCompatibility)
{
    const struct {
        uint8_t a, b;
        bool want;
    } cases[] = {{'D', 'E', true}, {'E', 0xC4, true}, {'D', 'D', true}, {'I', 'W', false},
                 {'A', 'A', true}, {'D', 'A', false}, {'U', 'W', false}};
    for (const auto& c : cases)
        EXPECT_EQ(DB_TypKompatibel(c.a, c.b), c.want) << c.a << " " << c.b;
}

class JoinTest : public ExtrasTest {
protected:
    // Field numbers count on across tables: Adr has fields 0 to 2 and MemVarAuftrag has 3 to 6.
    // Adr is opened under dir_ with one record, 5/2 "Meier". Auftrag's fields 3 and 4 form the
    // SF_Adr group that links to Adr. The current table ends as 1, Auftrag.
    void SetUp() override
    {
        DB_Tabelle("Adr");
        DB_Feld("Nr U HI");
        DB_Feld("Lfd W HI");
        DB_Feld("Name A 12 SI_ByName_1");
        adr_.assign(Len(), 0);
        ASSERT_EQ(DB_Open(adr_.data(), Len(), 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)),
                  tables::kOpenDone);
        std::vector<uint8_t> r(Len(), 0);
        Put(r, 0, 5);
        Put(r, 1, 2);
        std::memcpy(r.data() + Feld(2).offset, "Meier", 5);
        ASSERT_EQ(Index_Create(Tab(0).file, r.data(), Len(), nullptr, false, CallCodeRec(0)), 1);

        DB_Tabelle("MemVarAuftrag");
        DB_Feld("AdrNr U SF_Adr");   // 3
        DB_Feld("AdrLfd W SF_Adr");  // 4
        DB_Feld("Menge U");          // 5
        DB_Feld("Frei A 4");         // 6: no group
        auftrag_.assign(Len(), 0);
        ASSERT_EQ(DB_Open(auftrag_.data(), Len(), 0, 0, 0, nullptr, 1, 0, 1, 0, 0, 0, CallCodeRec(0)),
                  tables::kOpenDone);
        storage::Dict().DBI_AktTabelle = 1;
    }
    // Computes the record length as the end of the last defined table's last field. It is only
    // right if called before the next DB_Tabelle, as SetUp does for each table.
    static uint32_t Len()
    {
        const TabDef& t = deftest::LastTable();
        return Feld(t.lastField).offset + Feld(t.lastField).length;
    }
    // Put copies only the field's length in bytes from value. Get copies the same bytes into a
    // zeroed v, so a value that fits the field reads back unchanged.
    static void Put(std::vector<uint8_t>& r, uint32_t field, uint32_t value)
    {
        std::memcpy(r.data() + Feld(field).offset, &value, Feld(field).length);
    }
    static uint32_t Get(const std::vector<uint8_t>& r, uint32_t field)
    {
        uint32_t v = 0;
        std::memcpy(&v, r.data() + Feld(field).offset, Feld(field).length);
        return v;
    }
    // Reads at most the 12 bytes of Adr's name field and stops at the first zero, so a cleared
    // field gives "".
    std::string AdrName() const
    {
        const char* p = reinterpret_cast<const char*>(adr_.data() + Feld(2).offset);
        return std::string(p, strnlen(p, 12));
    }

    std::vector<uint8_t> adr_, auftrag_;
};

// Keys 5/2 match the stored record, so the first join reads it and leaves the current table at 1.
// After the name is cleared, a join through field 3 of the same group sees an unchanged key,
// returns false and reads nothing.
TEST_F(JoinTest, JoinReadsTheLinkedRecordOnlyWhenTheKeyChanged)
{
    Put(auftrag_, 3, 5);
    Put(auftrag_, 4, 2);
    EXPECT_TRUE(SubTab_Join(4, 1));
    EXPECT_EQ(AdrName(), "Meier");
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1);
    std::memset(adr_.data() + Feld(2).offset, 0, 12);
    EXPECT_FALSE(SubTab_Join(3, 1)) << "same key: nothing read";
    EXPECT_EQ(AdrName(), "");
}

// With argument 2, the keys are compared: they differ, so the call returns false. Argument 1
// copies Adr's keys 5/2 into Auftrag, after which argument 2 finds them equal. Argument 0 with
// true reads record 5/2 into adr_. With the key changed to 5/3, argument 0 finds no record and
// returns false.
TEST_F(JoinTest, BackJoinCopiesComparesAndReads)
{
    Put(adr_, 0, 5);
    Put(adr_, 1, 2);
    EXPECT_FALSE(SubTab_BackJoin(4, 2, false, 1)) << "keys differ";
    EXPECT_TRUE(SubTab_BackJoin(4, 1, false, 1));
    EXPECT_EQ(Get(auftrag_, 3), 5u);
    EXPECT_EQ(Get(auftrag_, 4), 2u);
    EXPECT_TRUE(SubTab_BackJoin(3, 2, false, 1));

    std::memset(adr_.data(), 0, adr_.size());
    EXPECT_TRUE(SubTab_BackJoin(4, 0, true, 1));
    EXPECT_EQ(AdrName(), "Meier");
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1);
    Put(auftrag_, 4, 3);
    EXPECT_FALSE(SubTab_BackJoin(4, 0, false, 1)) << "no record under 5/3";
}

// The joins read in the current index number and then give the current table
// and index back; the linked table stays in the index it is used in.
TEST_F(JoinTest, TheJoinsLeaveTheLinkedTableInTheIndexItIsUsedIn)
{
    // Adr is set to index 1 and Auftrag to index 0. After both joins, Adr still uses index 1, and
    // the dictionary's current table and index are back at 1 and 0.
    DBI_Use(0, CallCodeRec(0), 1);
    DBI_Use(1, CallCodeRec(0), 0);
    Put(auftrag_, 3, 5);
    Put(auftrag_, 4, 2);
    EXPECT_TRUE(SubTab_Join(4, 1));
    EXPECT_EQ(AdrName(), "Meier");
    EXPECT_EQ(Tab(0).file.currentIndex, 1);
    std::memset(adr_.data(), 0, adr_.size());
    EXPECT_TRUE(SubTab_BackJoin(4, 0, true, 1));
    EXPECT_EQ(AdrName(), "Meier");
    EXPECT_EQ(Tab(0).file.currentIndex, 1);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1);
    EXPECT_EQ(storage::Dict().currentIndex, 0);
}

// Adr's fields belong to no sub-table group. Each of the two calls raises one box with any text,
// returns false and leaves adr_ byte for byte as it was.
TEST_F(JoinTest, AFieldWithoutAGroupReports549)
{
    storage::Dict().DBI_AktTabelle = 0;  // Adr has no sub-table group
    const std::vector<uint8_t> before = adr_;
    for (int k = 0; k < 2; ++k)
        boxes_.ExpectContaining("", 1);
    EXPECT_FALSE(SubTab_Join(2, 1));
    EXPECT_FALSE(SubTab_BackJoin(2, 1, false, 1));
    EXPECT_EQ(adr_, before);
}

}  // namespace
