// Lookups of tables, indexes and fields, with their boundaries.
#include "storage/dictionary/lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/language/language.h"
#include "storage/dictionary/build_tables.h"
#include "storage/dictionary/catalogue_fixture.h"

namespace {

using dicttest::AddIndex;
using dicttest::AddTable;

class LookupTest : public dicttest::CatalogueFixture {
protected:
    // The current table is Artikel with index 0 (ArtNr), which is why every not-found box ends in
    // "(Artikelstamm/ArtNr)", the current title and index name.
    LookupTest()
    {
        // Table 0 "Kunden": fields 0..2; table 1 "Artikel": fields 3..4; table 2
        // without fields; table 3 "Kunden" again.
        AddTable("Kunden", "Kundenstamm", {{"Nr", 'U', 4}, {"Name", 'A', 30}, {"AbcdefghijklmnopQ", 'L', 4}});
        AddTable("Artikel", "Artikelstamm", {{"Nr", 'U', 4}, {"Preis", 'G', 4}});
        AddTable("Leer", "Leer", {});
        AddTable("Kunden", "Doppelt", {{"Zweit", 'L', 4}});
        AddIndex(1, "ArtNr", {3});
        AddIndex(1, "Preis", {4, 3});
        storage::Dict().DBI_AktTabelle = 1;
        base::LanguagePool_AddText(548, "Feld nicht gefunden: %3 (%1/%2)");
        base::LanguagePool_AddText(23, "Nr. %1: ");
    }
    ~LookupTest() override { base::LanguagePool_Reset(); }
};

TEST_F(LookupTest, TablesByNameIgnoringCase)
{
    const struct {
        const char* name;
        uint16_t expected;
    } cases[] = {
        {"Kunden", 0},
        {"KUNDEN", 0},
        {"artikel", 1},
        {"Leer", 2},
        {"Kunde", base::kNoTable},
        {"Kunden2", base::kNoTable},
        {"", base::kNoTable},
    };
    // Matching ignores case but must cover the whole name. "Kunde" and "Kunden2" both miss, and an
    // empty or null name gives kNoTable.
    for (const auto& c : cases)
        EXPECT_EQ(DB_SucheTabelle(c.name), c.expected) << c.name;
    EXPECT_EQ(DB_SucheTabelle(nullptr), base::kNoTable);
    // Of two tables with the same name the lower number wins. Clearing its name takes table 0 out
    // of the search.
    Tab(0).name = 0;  // given up: the second "Kunden" is found now
    EXPECT_EQ(DB_SucheTabelle("Kunden"), 3);
}

TEST_F(LookupTest, IndexesByNameIgnoringCase)
{
    const struct {
        uint16_t table;
        const char* name;
        uint8_t expected;
    } cases[] = {
        {1, "ArtNr", 0},
        {1, "PREIS", 1},
        {1, "Nr", storage::kNoIndex},
        {0, "ArtNr", storage::kNoIndex},
        {2, "", storage::kNoIndex},
        {259, "ArtNr", storage::kNoIndex},
        {5000, "ArtNr", storage::kNoIndex},
    };
    // Table numbers at or far past the table count give kNoIndex, as does an empty name on a table
    // without indexes.
    for (const auto& c : cases)
        EXPECT_EQ(DB_SucheIndex(c.table, c.name), c.expected) << c.table << " " << c.name;
}

TEST_F(LookupTest, FieldsByNameWithAndWithoutTheirTable)
{
    const struct {
        const char* name;
        bool found;
        uint16_t table;
        uint32_t field;
        const char* reason;
    } cases[] = {
        {"Preis", true, 1, 4, "a field of the current table"},
        {"Name", false, 1, 0, "a field of another table, not named"},
        {"Kunden->Name", true, 0, 1, "table and '->'"},
        {"Kunden.Name", true, 0, 1, "table and '.'"},
        {"kunden->NAME", true, 0, 1, "case is ignored on both sides"},
        {"Artikel->Nr", true, 1, 3, ""},
        {"Kunden.Nr", true, 0, 0, "the first matching field of the table"},
        {"Kunden->ABCDEFGHIJKLMNOPXYZ", true, 0, 2, "a difference after the 16th character still matches"},
        {"Kunden->ABCDEFGHIJKLMNO", false, 0, 0, "15 characters are not the identifier"},
        {"Nix->Name", false, base::kNoTable, 0, "an unknown table"},
        {"Kunden->Nix", false, 0, 0, "an unknown field of a known table"},
        {"Leer->Nr", false, 2, 0, "a table without fields"},
        {"Kunden.X->Nr", false, base::kNoTable, 0, "'->' is looked for first: the table is 'Kunden.X'"},
        {"->Nr", false, base::kNoTable, 0, "an empty table name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        if (!c.found)
            boxes_.Expect(std::string("Nr. 548: Feld nicht gefunden: ") + c.name +
                              " (Artikelstamm/ArtNr)\n\nAufruf-Code=12345->52179",
                          1);
        // Both outputs are preset, so the test sees what the lookup writes. table is written even
        // on failure: the named table when it is known, the current table 1 for an unqualified
        // name, and kNoTable otherwise. field is checked only on success.
        uint16_t table = 77;
        uint32_t field = 99999;
        // Identifiers keep only the first 16 upper-case characters, so "AbcdefghijklmnopQ" is
        // stored as "ABCDEFGHIJKLMNOP". Any name whose first 16 characters match it is found,
        // while 15 characters are not.
        EXPECT_EQ(DB_SucheFeld(c.name, table, field, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(12345))), c.found);
        EXPECT_EQ(table, c.table);
        if (c.found) {
            EXPECT_EQ(field, c.field);
        }
        boxes_.Verify();
    }
}

TEST_F(LookupTest, TableNamePartsOfTwoHundredCharactersAndMoreAreUnknown)
{
    const std::string name199(199, 'T');
    // A 199-character table name still resolves, but names of 200 characters or more are treated
    // as unknown, and the failure shows a box.
    const uint16_t nr = AddTable(name199, "Lang", {{"F", 'L', 4}});
    uint16_t table;
    uint32_t field;
    EXPECT_TRUE(DB_SucheFeld((name199 + "->F").c_str(), table, field, CallCodeRec()));
    EXPECT_EQ(table, nr);
    for (size_t length : {200u, 201u, 5000u}) {
        boxes_.ExpectContaining("Feld nicht gefunden: TTT", 1);
        EXPECT_FALSE(DB_SucheFeld((std::string(length, 'T') + ".F").c_str(), table, field, CallCodeRec()));
        EXPECT_EQ(table, base::kNoTable);
        boxes_.Verify();
    }
}

TEST_F(LookupTest, FieldAddressInTheRecordBuffer)
{
    uint8_t record[40] = {};
    Tab(0).recordBuffer = record;
    // Name lies at offset 4, behind the four bytes of Nr. The address is the record buffer plus
    // the field's offset.
    EXPECT_EQ(DB_SucheFeldAdresse("Kunden->Name", CallCodeRec()), record + 4);
    EXPECT_EQ(DB_SucheFeldAdresse("Kunden->Nr", CallCodeRec()), record);
    // A known field of a table without a record buffer gives null without a box. Only the unknown
    // field below expects one.
    EXPECT_EQ(DB_SucheFeldAdresse("Artikel->Preis", CallCodeRec()), nullptr) << "no record buffer yet";
    boxes_.ExpectContaining("Feld nicht gefunden: Kunden->Nix", 1);
    EXPECT_EQ(DB_SucheFeldAdresse("Kunden->Nix", CallCodeRec()), nullptr);
}

TEST_F(LookupTest, TableOfAField)
{
    const struct {
        uint32_t field;
        uint16_t table;
    } cases[] = {{0, 0},
                 {2, 0},
                 {3, 1},
                 {4, 1},
                 {5, 3},
                 {6, base::kNoTable},
                 {70000, base::kNoTable},
                 {UINT32_MAX, base::kNoTable}};
    for (const auto& c : cases) {
        EXPECT_EQ(DB_TabNrVonFeld(c.field), c.table) << c.field;
        EXPECT_EQ(DB_TabelleVonFeld(c.field), c.table == base::kNoTable ? storage::kNoTable8 : c.table) << c.field;
    }
    Tab(0).name = 0;
    EXPECT_EQ(DB_TabNrVonFeld(1), base::kNoTable) << "a table given up owns no field";
}

TEST_F(LookupTest, TableOfAFieldWithNoTableDefined)
{
    // After the reset no table is defined, so every lookup falls back to its "none" value.
    storage::ResetCatalogue();
    EXPECT_EQ(DB_TabNrVonFeld(0), base::kNoTable);
    EXPECT_EQ(DB_TabelleVonFeld(0), storage::kNoTable8);
    EXPECT_EQ(DB_SucheTabelle("Kunden"), base::kNoTable);
    EXPECT_EQ(DB_HIFeldZahl(0), 0);
}

TEST_F(LookupTest, MainKeyFieldCount)
{
    Tab(1).mainKeyFieldCount = 2;
    EXPECT_EQ(DB_HIFeldZahl(1), 2);
    EXPECT_EQ(DB_HIFeldZahl(0), 0);
    // Table 4 equals the table count, and beyond the count or for kNoTable the main-key field
    // count is 0.
    EXPECT_EQ(DB_HIFeldZahl(4), 0) << "at the table count";
    EXPECT_EQ(DB_HIFeldZahl(base::kNoTable), 0);
}

TEST_F(LookupTest, ReferringFieldsAreAppendedInOrder)
{
    // Each reference is appended to subTableRefs, and the return value is its position.
    EXPECT_EQ(DB_AddSFVerweis(1, 7, CallCodeRec()), 0);
    EXPECT_EQ(DB_AddSFVerweis(1, 9, CallCodeRec()), 1);
    EXPECT_EQ(Tab(1).subTableRefs[1], 9u);
    EXPECT_EQ(DB_AddSFVerweis(base::kNoTable, 9, CallCodeRec()), std::nullopt) << "no such table";
    Tab(1).subTableRefCount = storage::kMaxSubTableRefs - 1;
    // One slot is left, so this reference still fits. The next one shows a box with the table
    // name, not its title, returns nullopt and leaves the count at the maximum.
    EXPECT_EQ(DB_AddSFVerweis(1, 11, CallCodeRec()), storage::kMaxSubTableRefs - 1);
    boxes_.ExpectContaining("zu viele Verweise auf Tabelle: Artikel", 1);
    EXPECT_EQ(DB_AddSFVerweis(1, 12, CallCodeRec()), std::nullopt);
    EXPECT_EQ(Tab(1).subTableRefCount, storage::kMaxSubTableRefs);
}

}  // namespace
