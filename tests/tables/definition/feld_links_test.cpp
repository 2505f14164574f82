// Links between tables in field definitions: SF_ groups, FILTER_ and VL_ with a
// field name.
#include <gtest/gtest.h>

#include "storage/dictionary/catalogue_fixture.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"

using deftest::LastFieldNr;

namespace {

// Fixture for definitions that refer to fields of other tables.
class FeldLinksTest : public dicttest::CatalogueFixture {
protected:
    // Table 0 "Adr" with a two-field main key; fields 0..3.
    void DefineAdr()
    {
        // Nr and Lfd both carry HI, so Adr's main key has two fields. SF_ links to Adr therefore
        // come in groups of two.
        DB_Tabelle("Adr");
        DB_Feld("Nr U HI");
        DB_Feld("Lfd W HI");
        DB_Feld("Name A 30");
        DB_Feld("Ort A 20");
    }
};

TEST_F(FeldLinksTest, SFGroupsOfATwoFieldMainKey)
{
    DefineAdr();
    DB_Tabelle("Auftrag");
    // SF_ADR finds Adr although the case differs. FILTER_Ort_3 points at field 3 with filter bits
    // 3, and VL_Name_25 points at field 2 with width 25.
    DB_Feld("AdrNr U SF_ADR FILTER_Ort_3 VL_Name_25");  // 4
    DB_Feld("AdrLfd W SF_Adr");                         // 5
    DB_Feld("Adr2Nr U SF_Adr");                         // 6
    DB_Feld("Adr2Lfd W SF_Adr");                        // 7
    DB_Feld("Menge L");                                 // 8

    // Per-field expectations for the four SF_Adr fields of Auftrag.
    const struct {
        uint32_t field;
        bool head;
        uint32_t filterField;
        uint8_t filterBits;
        const char* reason;
    } cases[] = {
        {4, true, 3, 3, "the first field heads a group"},
        {5, false, 3, 3, "the second continues it and takes its filter"},
        {6, true, storage::kNoField, 0, "the third starts a new group (c = 2, a multiple of 2)"},
        {7, false, storage::kNoField, 0, "the fourth continues the second group"},
    };
    // A group has as many fields as Adr's main key, here 2. Field 5 continues the group of 4 and
    // copies its filter, while field 6 has no FILTER_ of its own, so its group has none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const FeldDef& f = Feld(c.field);
        EXPECT_EQ(f.linkedTable, 0);
        EXPECT_EQ((f.flags2 & storage::kFeldFlag2_SFGroupHead) != 0, c.head);
        EXPECT_EQ(f.filterField, c.filterField);
        EXPECT_EQ(f.filterBits, c.filterBits);
    }
    // Menge has no SF_ token and stays unlinked.
    EXPECT_EQ(Feld(8).linkedTable, base::kNoTable);
    EXPECT_EQ(Feld(4).listRefField, 2u);
    EXPECT_EQ(Feld(4).listRefWidth, 25);
    // Only group heads are registered with the linked table.
    ASSERT_EQ(Tab(0).subTableRefCount, 2);
    EXPECT_EQ(Tab(0).subTableRefs[0], 4u);
    EXPECT_EQ(Tab(0).subTableRefs[1], 6u);
    // The head of each field's group.
    EXPECT_EQ(DB_SucheSFFeld(1, 4), 4);
    EXPECT_EQ(DB_SucheSFFeld(1, 5), 4);
    EXPECT_EQ(DB_SucheSFFeld(1, 7), 6);
    // Table and field must match, and the table must exist. Otherwise the result is kNoSFField.
    EXPECT_EQ(DB_SucheSFFeld(1, 8), storage::kNoSFField) << "a field without link";
    EXPECT_EQ(DB_SucheSFFeld(0, 5), storage::kNoSFField) << "a field of another table";
    EXPECT_EQ(DB_SucheSFFeld(7, 5), storage::kNoSFField) << "no such table";
}

// With a one-field main key each group has a single field, so every SF_ field is a head and is
// registered.
TEST_F(FeldLinksTest, AOneFieldMainKeyMakesEveryLinkAHead)
{
    DB_Tabelle("Land");
    DB_Feld("Kz A 3 HI");
    DB_Tabelle("Kunde");
    DB_Feld("Land1 A 3 SF_Land");
    DB_Feld("Land2 A 3 SF_Land");
    EXPECT_TRUE(Feld(1).flags2 & storage::kFeldFlag2_SFGroupHead);
    EXPECT_TRUE(Feld(2).flags2 & storage::kFeldFlag2_SFGroupHead);
    EXPECT_EQ(Tab(0).subTableRefCount, 2);
}

// An unknown SF_ table gives no linked table, yet the field still heads a group and no definition
// error is counted.
TEST_F(FeldLinksTest, AnUnknownLinkedTableIsNoneAndHeadsItsGroup)
{
    DB_Tabelle("T");
    DB_Feld("X U SF_Nix VL_20");
    EXPECT_EQ(Feld(0).linkedTable, base::kNoTable);
    EXPECT_TRUE(Feld(0).flags2 & storage::kFeldFlag2_SFGroupHead);
    EXPECT_EQ(Feld(0).listWidth, 20) << "VL_ with a number needs no linked table";
    EXPECT_EQ(storage::Dict().definitionErrors[0], 0);
}

// Each case appends one field to Auftrag, so LastFieldNr is the field just defined. Adr holds
// fields 0..3 and A becomes field 4.
TEST_F(FeldLinksTest, VLFieldNamesOfTheLinkedTableOrByName)
{
    DefineAdr();
    DB_Tabelle("Auftrag");
    const struct {
        const char* definition;
        uint32_t listRefField;
        uint8_t listRefWidth;
        const char* reason;
    } cases[] = {
        {"A U SF_Adr VL_Ort", 3, 0, "a field of the linked table, no width"},
        {"B U SF_Adr VL_Name_12", 2, 12, "the identifier followed by '_' and a width"},
        {"C U SF_Adr VL_Nr", 0, 0, "the first field whose identifier the rest begins with, followed by nothing"},
        {"D U VL_Adr->Name_15", 2, 15, "no linked table: a field name with its table"},
        {"E U VL_Adr.Ort", 3, 0, "the same with a point"},
        {"F U VL_A", 4, 0, "a field of the current table"},
    };
    // Fields accumulate instead of being reset. The last case, VL_A, therefore finds A, the field
    // added by the first case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        DB_Feld(c.definition);
        EXPECT_EQ(Feld(LastFieldNr()).listRefField, c.listRefField);
        EXPECT_EQ(Feld(LastFieldNr()).listRefWidth, c.listRefWidth);
    }
}

TEST_F(FeldLinksTest, AVLFieldNameThatIsNotFoundIsReportedAndLeavesTheEntry)
{
    DefineAdr();
    DB_Tabelle("Auftrag");
    // The expectation is set up before DB_Feld so that the message for the name Nirgends is
    // counted.
    boxes_.ExpectContaining("ERROR(00548)", 1);
    DB_Feld("X U VL_Nirgends_5");
    EXPECT_EQ(Feld(LastFieldNr()).listRefField, storage::kNoField);
    EXPECT_EQ(Feld(LastFieldNr()).listRefWidth, 0);
}

// Ort and ort fold to the same identifier. The later field, 2, is the one FILTER_ takes.
TEST_F(FeldLinksTest, FilterTakesTheLastFieldOfThatNameAndItsBits)
{
    DB_Tabelle("Adr");
    DB_Feld("Nr U HI");
    DB_Feld("Ort A 20");
    DB_Feld("ort A 10");  // the same identifier again
    DB_Tabelle("T");
    DB_Feld("A U SF_Adr FILTERN_Ort_5");
    // FILTERN_ sets bit 7 on top of the number: 0x80 | 5 = 0x85. FILTER_ORT without a number
    // leaves the bits at 0.
    EXPECT_EQ(Feld(3).filterField, 2u);
    EXPECT_EQ(Feld(3).filterBits, 0x85);
    DB_Feld("B U SF_Adr FILTER_ORT");
    EXPECT_EQ(Feld(4).filterField, 2u);
    EXPECT_EQ(Feld(4).filterBits, 0);
}

}  // namespace
