// Defining tables: names, numbering, the fresh entry, giving an entry up again,
// and the change stamps of tables with stamp mode.
#include "tables/definition/tabelle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"

using deftest::Pool;

namespace {

// Checks how DB_Tabelle splits a name into name, extension and title in the string pool, and marks
// MEMVAR-prefixed names as memory-only. It also checks how tables and fields are numbered in
// definition order, and that a new entry starts from fixed default values. Further tests cover
// ReleaseLastTableEntry, which gives up the last table: it rolls the pool back to the table's
// poolLevel, drops enumeration texts only that table used, and moves stray fields down. StampTest
// places three 4-byte stamps after a 12-byte record, with the current date fixed at 15.6.2024. It
// then checks how ClearUpdateFlags (after a read) and SetUpdateFlags (after a write) treat the
// stamps and the changed bits.
class TabelleTest : public dicttest::CatalogueFixture {};

// A choose procedure that only returns 1; the test compares its address with what the table keeps.
int32_t Choose(int32_t) { return 1; }
// An edit procedure with no body, stored into procs2.edit to check that a fresh definition clears
// it.
void Plain() {}

TEST_F(TabelleTest, NameExtensionTitleAndMemoryOnly)
{
    const struct {
        const char* name;
        const char* title;
        const char* wantName;
        const char* wantExtension;
        const char* wantTitle;
        uint8_t memoryOnly;
        const char* reason;
    } cases[] = {
        {"KorvSRes.IDA", "Sprachressourcen", "KorvSRes", "IDA", "Sprachressourcen", 0, "name and extension"},
        {"KorvSRes.IDA", nullptr, "KorvSRes", "IDA", "KorvSRes.IDA", 0, "no title: the whole name text"},
        {"Kunden", nullptr, "Kunden", "", "Kunden", 0, "no point: no extension"},
        {".Versteckt", nullptr, ".Versteckt", "", ".Versteckt", 0, "a point in the first place is part of the name"},
        {"A.B.C", nullptr, "A", "B.C", "A.B.C", 0, "split at the first point"},
        {"Daten.", nullptr, "Daten", "", "Daten.", 0, "an empty extension is none"},
        {"MemVar2", nullptr, "MemVar2", "", "MemVar2", 1, "MEMVAR in any case is memory-only"},
        {"memvarListe", nullptr, "memvarListe", "", "memvarListe", 1, ""},
        {"MEMVAR.X", nullptr, "MEMVAR", "X", "MEMVAR.X", 1, ""},
        {"MemVa", nullptr, "MemVa", "", "MemVa", 0, "five letters are not enough"},
        {"XMemVar", nullptr, "XMemVar", "", "XMemVar", 0, "only at the start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        dicttest::ResetSmallCatalogue();
        DB_Tabelle(c.name, c.title);
        const TabDef& t = Tab(0);
        EXPECT_EQ(Pool(t.name), c.wantName);
        EXPECT_EQ(Pool(t.extension), c.wantExtension);
        // An empty extension, as in "Daten.", leaves extension at 0 rather than pointing at an
        // empty pool text.
        EXPECT_EQ(t.extension == 0, c.wantExtension[0] == 0);
        EXPECT_EQ(Pool(t.title), c.wantTitle);
        EXPECT_EQ(t.memoryOnly, c.memoryOnly);
    }
}

TEST_F(TabelleTest, TablesAndFieldsAreNumberedInDefinitionOrder)
{
    DB_Tabelle("Erste");
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 1);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 0);
    EXPECT_EQ(Tab(0).firstField, 0u);
    // lastField is unsigned, so first - 1 with first 0 wraps to UINT32_MAX.
    EXPECT_EQ(Tab(0).lastField, UINT32_MAX) << "no field yet: first - 1";
    EXPECT_EQ(storage::FieldsOf(Tab(0)), 0u);
    // 323 fields F0..F322 take field numbers 0..322 in table 0.
    for (int i = 0; i < 323; ++i)
        DB_Feld(std::string("F").append(std::to_string(i)).append(" L").c_str());
    DB_Tabelle("Zweite");
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1) << "the new table is current";
    // The second table starts at field 323, with lastField 322 (first - 1) until it has a field;
    // endOfKeyFields also starts at the first field.
    EXPECT_EQ(Tab(1).firstField, 323u);
    EXPECT_EQ(Tab(1).lastField, 322u);
    EXPECT_EQ(Tab(1).endOfKeyFields, 323u);
    DB_Feld("X L");
    EXPECT_EQ(Tab(1).lastField, 323u);
    EXPECT_EQ(Tab(0).lastField, 322u);
}

// The pointer arguments are kept as passed (the test compares addresses), and the remaining fields
// get the fresh-entry defaults.
TEST_F(TabelleTest, TheArgumentsAndTheFreshEntry)
{
    const uint8_t rights = 2, sort = 3;
    uint8_t recent[25 * 8];
    DB_Tabelle("Kunde", "Kunden", Choose, &rights, 7, 1, &sort, recent);
    const TabDef& t = Tab(0);
    EXPECT_EQ(t.chooseProc, &Choose);
    EXPECT_EQ(t.rights, &rights);
    EXPECT_EQ(t.appFlag, 7);
    EXPECT_EQ(t.stampMode, 1);
    EXPECT_EQ(t.sortChoice, &sort);
    EXPECT_EQ(t.recentKeys, recent);
    EXPECT_EQ(t.structureVersion, 1);
    EXPECT_EQ(t.runningNumberField, storage::kNoRunningNumberField);
    EXPECT_EQ(t.protocolTable, storage::kNoProtocolTable);
    EXPECT_EQ(t.listSortSelection, storage::kNoListSort);
    EXPECT_EQ(t.inUse, 1);
    for (uint8_t i : t.secondaryListIndexes)
        EXPECT_EQ(i, storage::kNoSecondaryIndex);

    // DB_TabelleMemVar2 defines table 1 named MemVar2 with appFlag 1, no stamp mode, memory-only
    // and no choose procedure.
    DB_TabelleMemVar2();
    const TabDef& m = Tab(1);
    EXPECT_EQ(Pool(m.name), "MemVar2");
    EXPECT_EQ(m.appFlag, 1);
    EXPECT_EQ(m.stampMode, 0);
    EXPECT_EQ(m.memoryOnly, 1);
    EXPECT_EQ(m.chooseProc, nullptr);
}

TEST_F(TabelleTest, ATableDefinedAtTheNumberOfAClosedOneStartsFresh)
{
    DB_Tabelle("Alt");
    DB_Feld("Nr U HI LFDNR");
    // t stays a reference to entry 0 after the release, so the checks below see what the new
    // definition did to the same storage.
    TabDef& t = Tab(0);
    t.procs1.clear = [](int32_t) { return 0; };
    t.procs2.edit = Plain;
    t.filterProc = [](int32_t) { return 0; };
    t.friendTables[3] = 9;
    std::strcpy(t.runningNumberTemplate, "R-****");
    t.runningNumberRange[1] = 99;
    t.subTableRefCount = 4;
    t.protocolOn = 1;
    t.protocolTable = 5;
    t.secondaryListIndexes[0] = 0;
    t.listSortSelection = 2;
    t.clearGuard = 2;
    t.branchCount = 3;
    t.structureVersion = 9;
    // Giving up the only table drops the table count and the table's fields to 0, and clears inUse
    // and the name.
    storage::ReleaseLastTableEntry();
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0);
    EXPECT_EQ(storage::Dict().fieldCount, 0u);
    EXPECT_EQ(t.inUse, 0);
    EXPECT_EQ(t.name, 0u);

    // Every value set above must be back at its fresh-entry default, not left over from Alt.
    DB_Tabelle("Neu");
    EXPECT_EQ(t.procs1.clear, nullptr);
    EXPECT_EQ(t.procs2.edit, nullptr);
    EXPECT_EQ(t.filterProc, nullptr);
    EXPECT_EQ(t.friendTables[3], 0);
    EXPECT_EQ(t.runningNumberTemplate[0], 0);
    EXPECT_EQ(t.runningNumberRange[1], 0u);
    EXPECT_EQ(t.runningNumberField, storage::kNoRunningNumberField);
    EXPECT_EQ(t.subTableRefCount, 0);
    EXPECT_EQ(t.protocolOn, 0);
    EXPECT_EQ(t.protocolTable, storage::kNoProtocolTable);
    EXPECT_EQ(t.secondaryListIndexes[0], storage::kNoSecondaryIndex);
    EXPECT_EQ(t.listSortSelection, storage::kNoListSort);
    EXPECT_EQ(t.clearGuard, 0);
    EXPECT_EQ(t.branchCount, 0);
    EXPECT_EQ(t.structureVersion, 1);
    EXPECT_EQ(t.indexCount, 0);
    EXPECT_EQ(t.mainKeyFieldCount, 0);
    EXPECT_EQ(t.mainKeyLength, 0);
}

TEST_F(TabelleTest, GivingUpATableKeepsItsNamesInThePoolAndDropsItsFieldTexts)
{
    DB_Tabelle("Vorher");
    const uint32_t before = DBI_StringBufferFill;
    DB_Tabelle("Liste.DAT", "Listen");
    // "Liste" takes 5+1 bytes, "Listen" 6+1 and "DAT" 3+1, giving the 17 bytes expected here.
    EXPECT_EQ(DBI_StringBufferFill, before + 6 + 7 + 4) << "name, title, extension, each with its zero byte";
    // poolLevel marks the pool fill after the table's own names; field texts are added past it.
    EXPECT_EQ(Tab(1).poolLevel, DBI_StringBufferFill);
    DB_Feld("Nummer U HI LN_Laufende_Nummer SI_Nr");
    DB_Feld("Farbe Y PROP_rot|grün");
    EXPECT_GT(DBI_StringBufferFill, Tab(1).poolLevel);
    EXPECT_EQ(storage::Dict().enumCount, 1);
    storage::ReleaseLastTableEntry();
    // The release cuts the pool back to poolLevel, keeping the table's names but dropping the
    // field texts.
    EXPECT_EQ(DBI_StringBufferFill, before + 6 + 7 + 4);
    EXPECT_EQ(storage::Dict().enumCount, 0) << "its own text was the highest slot";
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 1);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1) << "the current table number stays";
}

TEST_F(TabelleTest, SharedEnumerationTextsStayWhenATableIsGivenUp)
{
    DB_Tabelle("A");
    DB_Feld("F Y PROP_ja|nein");
    DB_Tabelle("B");
    DB_Feld("G Y PROP_neu|alt");
    // The same text as F's reuses slot 0, so only "neu|alt" took a new slot, slot 1.
    DB_Feld("H Y PROP_ja|nein");  // slot 0, shared with table A
    DB_Feld("I Y");
    storage::ReleaseLastTableEntry();
    // Only slot 1, used by table B alone, is dropped; slot 0 stays for A, and only A's one field
    // remains.
    EXPECT_EQ(storage::Dict().enumCount, 1);
    EXPECT_STREQ(storage::EnumText(0), "ja|nein");
    EXPECT_EQ(storage::Dict().fieldCount, 1u);
}

TEST_F(TabelleTest, FieldsLeftBehindARefusedOpenMoveDown)
{
    DB_Tabelle("A");
    DB_Feld("A1 L");
    DB_Feld("A2 L");
    DB_Tabelle("B");
    DB_Feld("B1 L");
    DB_Feld("B2 L");
    DB_Feld("B3 A 9");
    // A refused open gives up the entry but leaves its fields counted.
    storage::Dict().DBI_AnzahlTabellen = 1;
    watch_.Expect(1);
    // Releasing A logs one text about fields added afterwards, and B's fields then move down to
    // numbers 0..2.
    storage::ReleaseLastTableEntry();
    ASSERT_EQ(watch_.count(), 1);
    EXPECT_NE(watch_.texts()[0].find("DB_Close: nachträglich eingefügte Felder vorhanden"), std::string::npos);
    EXPECT_EQ(storage::Dict().fieldCount, 3u);
    // (Their texts lay behind the table's pool level and are gone with it.)
    EXPECT_EQ(Feld(2).type, 'A');
    EXPECT_EQ(Feld(2).length, 9);
    EXPECT_EQ(Feld(1).type, 'L');
}

// Sets the current date to 15.6.2024 for each stamp test and clears the override when the test
// ends.
class StampTest : public TabelleTest {
protected:
    StampTest() { base::SetTodayOverride(PackedDate(15, 6, 2024)); }
    ~StampTest() override { base::SetTodayOverride(PackedDate()); }

    // Table 0 with three fields and, for stamp mode, the stamp array after the
    // record data as DB_Open places it.
    void Define(uint8_t stampMode)
    {
        // The sixth argument is the stamp mode; the fields A, B and C are four bytes each, twelve
        // bytes of record data in all.
        DB_Tabelle("Stamp", nullptr, nullptr, nullptr, 1, stampMode);
        DB_Feld("A L");
        DB_Feld("B L");
        DB_Feld("C L");
        Tab(0).recordBuffer = record_;
        if (stampMode)
            Tab(0).fieldStamps = reinterpret_cast<PackedDate*>(record_ + 12);
    }
    // Copies the 4 bytes of stamp i at offset 12 + 4*i rather than reading through a PackedDate
    // pointer into the byte array.
    PackedDate Stamp(int i) const
    {
        PackedDate d;
        std::memcpy(&d, record_ + 12 + 4 * i, 4);
        return d;
    }
    void SetStamp(int i, const PackedDate& d) { std::memcpy(record_ + 12 + 4 * i, &d, 4); }

    // Twelve data bytes, three 4-byte stamps at offsets 12, 16 and 20, and one byte at 24 that
    // must stay zero.
    uint8_t record_[12 + 3 * 4 + 1] = {};
};

// After a read, the stamps for 2030 and 16.6.2024 lie past the fixed today and become 15.6.2024,
// while 2020 stays. Every changed bit is cleared.
TEST_F(StampTest, AfterAReadStampsInTheFutureBecomeTodayAndTheChangedBitsGo)
{
    Define(1);
    SetStamp(0, PackedDate(1, 1, 2030));
    SetStamp(1, PackedDate(1, 1, 2020));
    SetStamp(2, PackedDate(16, 6, 2024));
    for (int f = 0; f < 3; ++f)
        Feld(f).flags2 |= storage::kFeldFlag2_Changed;
    ClearUpdateFlags(CallCodeRec());
    EXPECT_TRUE(PackedDate::Equal(Stamp(0), PackedDate(15, 6, 2024)));
    EXPECT_TRUE(PackedDate::Equal(Stamp(1), PackedDate(1, 1, 2020)));
    EXPECT_TRUE(PackedDate::Equal(Stamp(2), PackedDate(15, 6, 2024)));
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(Feld(f).flags2 & storage::kFeldFlag2_Changed, 0u);
}

// After a write only field 1, the one marked changed, gets today; field 0 keeps 2020 and field 2's
// stamp stays empty.
TEST_F(StampTest, AfterAWriteExactlyTheChangedFieldsCarryToday)
{
    Define(1);
    SetStamp(0, PackedDate(1, 1, 2020));
    SetStamp(1, PackedDate(1, 1, 2020));
    Feld(1).flags2 |= storage::kFeldFlag2_Changed;
    SetUpdateFlags(CallCodeRec());
    EXPECT_TRUE(PackedDate::Equal(Stamp(0), PackedDate(1, 1, 2020)));
    EXPECT_TRUE(PackedDate::Equal(Stamp(1), PackedDate(15, 6, 2024)));
    EXPECT_TRUE(Stamp(2).IsEmpty());
    EXPECT_EQ(Feld(1).flags2 & storage::kFeldFlag2_Changed, 0u);
    EXPECT_EQ(record_[24], 0) << "nothing written behind the stamps";
}

// With stamp mode 0 a read keeps the changed bits and a write clears them, and neither touches any
// byte of the record.
TEST_F(StampTest, WithoutStampsOnlyTheBitsAreHandled)
{
    Define(0);
    Feld(0).flags2 |= storage::kFeldFlag2_Changed;
    ClearUpdateFlags(CallCodeRec());
    EXPECT_NE(Feld(0).flags2 & storage::kFeldFlag2_Changed, 0u) << "a read leaves the bits of a table without stamps";
    SetUpdateFlags(CallCodeRec());
    EXPECT_EQ(Feld(0).flags2 & storage::kFeldFlag2_Changed, 0u);
    for (uint8_t b : record_)
        EXPECT_EQ(b, 0);
}

TEST_F(StampTest, NothingHappensWithoutAValidCurrentTable)
{
    Define(1);
    Feld(0).flags2 |= storage::kFeldFlag2_Changed;
    // With no current table both calls leave the bits and the stamps as they were.
    storage::Dict().DBI_AktTabelle = base::kNoTable;
    SetUpdateFlags(CallCodeRec());
    ClearUpdateFlags(CallCodeRec());
    EXPECT_NE(Feld(0).flags2 & storage::kFeldFlag2_Changed, 0u);
    EXPECT_TRUE(Stamp(0).IsEmpty());
}

}  // namespace
