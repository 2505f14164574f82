// The limits of the catalogue: each refusal with its message, and the boundary
// that is still accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include "storage/dictionary/catalogue_fixture.h"
#include "storage/dictionary/tablecheck.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"

using deftest::FindIndex;
using deftest::LastTable;
using deftest::LastTableNr;

namespace {

// Exercises each limit of the table catalogue through DB_Tabelle and DB_Feld, checking that a
// refusal raises a box with the expected text and leaves the table, index or field unchanged. It
// also checks that the value just inside the limit is accepted. The table-driven test resets a
// small catalogue per case, runs the case's setUp on table T, then defines the one field that
// meets the limit. The other tests cover a filter naming a field the linked table lacks, the
// 1750-entry list of referring fields, and CheckTableDefinition on faulty tables. They also cover
// process-ending size limits (ScopedExitThrows turns the exit into an exception) and the all-zero
// start state of catalogue entries.
class LimitsTest : public dicttest::CatalogueFixture {};

// Decimal text of i, used both in field names and for each '%' in Fields.
std::string N(int i) { return std::to_string(i); }

// Defines `count` fields named prefix + number, each with `rest`, in which '%'
// stands for the number too.
void Fields(const std::string& prefix, int count, const std::string& rest)
{
    // Example: Fields("F", 2, "A 30 SI_I%") defines "F0 A 30 SI_I0" and then "F1 A 30 SI_I1".
    for (int i = 0; i < count; ++i) {
        std::string tail;
        for (char c : rest)
            if (c == '%')
                tail.append(N(i));
            else
                tail.push_back(c);
        // Fields go to whichever table is current, so callers define the table first.
        DB_Feld((prefix + N(i) + " " + tail).c_str());
    }
}

// Table Adr with a main key field and a text field, the linked table that SF_Adr points to; its
// two fields take field numbers 0 and 1.
void DefineAdr()
{
    DB_Tabelle("Adr");
    DB_Feld("Nr U HI");
    DB_Feld("Name A 30");
}

// One limit case: a refusing case has a box text, an accepting one has null, and unchanged checks
// the state either way.
struct LimitCase {
    const char* reason;
    std::function<void()> setUp;      // runs after DB_Tabelle("T")
    const char* definition;           // the field that meets the limit
    const char* box;                  // part of the refusal's message; null: accepted
    std::function<bool()> unchanged;  // what the refusal left as it was
};

// Worked numbers: two "A 30" key fields give 60 bytes, so 21 more makes 81 (refused) and 20 makes
// 80 (accepted). With the SIM_ counter the limit is 76, so 60+17 refuses and 60+16 passes. Eight U
// key fields give keyLength 32, which a ninth must leave as is. The main key takes 200+56=256
// (refused) against 200+55=255. Twelve fields build indexes I0..I11, so I12 is the thirteenth. The
// 511 PROP_ texts fill the enumeration table, but a known text still maps to its slot.
const LimitCase kCases[] = {
    {"a thirteenth index", [] { Fields("F", 12, "U SI_I%"); }, "G U SI_I12",
     "MU_DataB/DB_IndexFeld: zu viele Indexe (höchstens 12), Index: I12 in Tabelle: T, Feld: G",
     [] { return LastTable().indexCount == 12; }},
    {"a field of an existing index of twelve", [] { Fields("F", 12, "U SI_I%"); }, "G U SI_I11_2", nullptr,
     [] { return FindIndex("I11")->KeyPositions() == 2; }},
    {"key position 9", [] {}, "X A 5 SI_I_9", "Schlüsselposition außerhalb 1 bis 8",
     [] { return LastTable().indexCount == 0; }},
    {"key position 8", [] {}, "X A 5 SI_I_8", nullptr, [] { return FindIndex("I")->KeyPositions() == 8; }},
    {"a ninth key field appended", [] { Fields("F", 8, "U SI_I"); }, "G U SI_I", "Schlüsselposition außerhalb 1 bis 8",
     [] { return FindIndex("I")->KeyPositions() == 8 && FindIndex("I")->keyLength == 32; }},
    {"a key position taken", [] { DB_Feld("A U SI_I_1"); }, "B U SI_I_1", "Schlüsselposition 1 doppelt belegt",
     [] { return FindIndex("I")->keyFields[0] == 0; }},
    {"a key of 81 bytes", [] { Fields("F", 2, "A 30 SI_I"); }, "G A 21 SI_I", "Schlüssel länger als 80 Bytes, Index: I",
     [] { return FindIndex("I")->keyLength == 60; }},
    {"a key of 80 bytes", [] { Fields("F", 2, "A 30 SI_I"); }, "G A 20 SI_I", nullptr,
     [] { return FindIndex("I")->keyLength == 80; }},
    {"a key of 77 bytes with the counter", [] { Fields("F", 2, "A 30 SIM_I"); }, "G A 17 SI_I",
     "Schlüssel länger als 76 Bytes", [] { return FindIndex("I")->keyLength == 60; }},
    {"a key of 76 bytes with the counter", [] { Fields("F", 2, "A 30 SIM_I"); }, "G A 16 SI_I", nullptr,
     [] { return FindIndex("I")->keyLength == 76; }},
    {"the flags are final when the length is checked", [] { Fields("F", 2, "A 30 SI_I"); }, "G S 19 SI_I IN",
     "Schlüssel länger als 80 Bytes", [] { return FindIndex("I")->keyLength == 60; }},
    {"a key field of 256 bytes", [] {}, "Memo M 256 SI_I", "Schlüsselfeld länger als 255 Bytes",
     [] { return LastTable().indexCount == 0; }},
    {"a main key of 256 bytes", [] { DB_Feld("A A 200 HI"); }, "B A 56 HI", "Hauptschlüssel länger als 255 Bytes",
     [] { return LastTable().mainKeyLength == 200 && LastTable().mainKeyFieldCount == 1; }},
    {"a main key of 255 bytes", [] { DB_Feld("A A 200 HI"); }, "B A 55 HI", nullptr,
     [] { return LastTable().mainKeyLength == 255 && LastTable().mainKeyFieldCount == 2; }},
    {"a storage length of 65,536 bytes", [] {}, "X S 65535", "Feldlänge über 65535 Bytes",
     [] { return Feld(0).length == 0; }},
    {"a storage length of 65,535 bytes", [] {}, "X A 65535", nullptr, [] { return Feld(0).length == 65535; }},
    {"a 512th enumeration text", [] { Fields("E", 511, "Y PROP_Text%"); }, "X Y PROP_neu",
     "zu viele Aufzählungstexte (höchstens 511)", [] { return storage::Dict().enumCount == 511; }},
    {"a known text when the enumeration table is full", [] { Fields("E", 511, "Y PROP_Text%"); }, "X Y PROP_Text5",
     nullptr, [] { return Feld_GetPropNr(Feld(511)) == 5; }},
    {"FILTER_ without SF_", [] {}, "X U FILTER_Name", "FILTER_ ohne vorhergehendes SF_ mit bekannter Tabelle",
     [] { return Feld(0).filterField == storage::kNoField; }},
    {"FILTER_ after an SF_ naming no table", [] {}, "X U SF_Nix FILTER_Name",
     "FILTER_ ohne vorhergehendes SF_ mit bekannter Tabelle", [] { return Feld(0).filterField == storage::kNoField; }},
    {"VL_ with a field after an SF_ naming no table", [] {}, "X U SF_Nix VL_Name",
     "VL_ nach SF_ mit unbekannter Tabelle", [] { return Feld(0).listRefField == storage::kNoField; }},
};

TEST_F(LimitsTest, RefusalsAndBoundaries)
{
    for (const LimitCase& c : kCases) {
        SCOPED_TRACE(c.reason);
        // A fresh catalogue per case, so counts such as indexCount and enumCount start from zero
        // each time.
        dicttest::ResetSmallCatalogue();
        DB_Tabelle("T");
        c.setUp();
        // The setUp must not have raised an error; otherwise the check below could not tell
        // whether the boundary definition itself was refused.
        ASSERT_EQ(storage::Dict().definitionErrors[0], 0);
        // The box is expected before the call that shows it; the second argument is the answer
        // given to the box.
        if (c.box)
            boxes_.ExpectContaining(c.box, 1);
        // Fields("E", 511, "Y PROP_Text%") numbers its texts with the repeat
        // index: the definition is given it too.
        DB_Feld(c.definition, 0);
        // Checks that the expected box appeared; an accepting case expects none.
        boxes_.Verify();
        // Table T is number 0, so definitionErrors[0] counts its errors: nonzero exactly when the
        // case has a refusal text.
        EXPECT_EQ(storage::Dict().definitionErrors[0] != 0, c.box != nullptr);
        EXPECT_TRUE(c.unchanged());
    }
}

// Adr is table 0 and T table 1, so X is field 2 and the error is counted in definitionErrors[1].
// The message shows the unknown filter field upper-cased as 'NIX'.
TEST_F(LimitsTest, FilterWithAFieldTheLinkedTableLacks)
{
    DefineAdr();
    DB_Tabelle("T");
    boxes_.ExpectContaining("MU_DataB/DB_Feld: FILTER_-Feld 'NIX' nicht gefunden in Tabelle: T, Feld: X", 1);
    DB_Feld("X U SF_Adr FILTER_Nix");
    EXPECT_EQ(Feld(2).filterField, storage::kNoField);
    EXPECT_EQ(storage::Dict().definitionErrors[1], 1);
}

// Each "U SF_Adr" field adds one reference to Adr (table 0). 1750 are taken with no error, and the
// next one is refused with the count staying at 1750 and one error counted for T.
TEST_F(LimitsTest, TheListOfReferringFieldsHoldsSeventeenHundredFifty)
{
    DefineAdr();
    DB_Tabelle("T");
    Fields("R", 1750, "U SF_Adr");
    EXPECT_EQ(Tab(0).subTableRefCount, 1750);
    EXPECT_EQ(storage::Dict().definitionErrors[1], 0);
    boxes_.ExpectContaining("MU_DataB/DB_AddSFVerweis: zu viele Verweise auf Tabelle: Adr", 1);
    DB_Feld("Letzter U SF_Adr");
    EXPECT_EQ(Tab(0).subTableRefCount, 1750);
    EXPECT_EQ(storage::Dict().definitionErrors[1], 1);
}

// Gut fills key positions 2 and 1 in any order and passes. Luecke has only position 2, so position
// 1 is a gap. Fehler carries a definition error from position 9. Number 3 names no table and fails
// without a box.
TEST_F(LimitsTest, ATableWithDefinitionErrorsOrKeyGapsIsNotToBeOpened)
{
    DB_Tabelle("Gut");
    DB_Feld("B U SI_I_2");
    DB_Feld("A U SI_I_1");
    EXPECT_TRUE(storage::CheckTableDefinition(0, CallCodeRec()));

    DB_Tabelle("Luecke");
    DB_Feld("B U SI_I_2");
    boxes_.ExpectContaining("MU_DataB/DB_Open: Lücke in den Schlüsselpositionen von Index: I, Tabelle: Luecke", 1);
    EXPECT_FALSE(storage::CheckTableDefinition(1, CallCodeRec()));
    boxes_.Verify();

    DB_Tabelle("Fehler");
    boxes_.ExpectContaining("Schlüsselposition außerhalb 1 bis 8", 1);
    DB_Feld("X U SI_I_9");
    boxes_.ExpectContaining("MU_DataB/DB_Open: Tabellendefinition fehlerhaft: Fehler", 1);
    EXPECT_FALSE(storage::CheckTableDefinition(2, CallCodeRec()));
    boxes_.Verify();
    EXPECT_FALSE(storage::CheckTableDefinition(3, CallCodeRec())) << "no such table";

    // A table defined anew at that number starts without errors.
    storage::ReleaseLastTableEntry();
    DB_Tabelle("Neu");
    EXPECT_TRUE(storage::CheckTableDefinition(2, CallCodeRec()));
}

// The catalogue is sized for two tables and three fields, so the third table and the fourth field
// each end the process. The exit code must be nonzero, and the counts stay at their limits.
TEST_F(LimitsTest, TooManyTablesOrFieldsEndTheProcess)
{
    // Makes a process exit throw ExitCalled for this test's scope, so the test can continue after
    // it.
    dicttest::ScopedExitThrows exits;
    DBI_TabZahl = 2;
    DBI_FeldZahl = 3;
    DB_Tabelle("Erste");
    DB_Tabelle("Zweite");
    boxes_.ExpectContaining("MU_DataB/DB_Tabelle: zu viele Tabellen, Tabelle: Dritte", 1);
    try {
        DB_Tabelle("Dritte");
        ADD_FAILURE() << "a third table was defined";
    } catch (const dicttest::ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
    }
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 2);
    boxes_.Verify();

    // The three fields go to Zweite, the current table, and fill the field capacity of 3.
    Fields("F", 3, "L");
    boxes_.ExpectContaining("MU_DataB/DB_Feld: zu viele Felder in Tabelle: Zweite", 1);
    EXPECT_THROW(DB_Feld("G L"), dicttest::ExitCalled);
    EXPECT_EQ(storage::Dict().fieldCount, 3u);
}

// 260 tables and 70000 fields are the largest sizes accepted. One more of either ends the process
// on the first DB_Tabelle before a table array exists; at the limits the capacities are taken as
// given.
TEST_F(LimitsTest, CatalogueSizesAboveTheirLimitsEndTheProcess)
{
    dicttest::ScopedExitThrows exits;
    const struct {
        uint32_t tabZahl, feldZahl;
        const char* box;
    } cases[] = {
        {261, 70000, "MU_DataB/DB_Tabelle: Falscher Parameter 'DBI_TabZahl'"},
        {260, 70001, "MU_DataB/DB_Tabelle: Falscher Parameter 'DBI_FeldZahl'"},
        {260, 70000, nullptr},
    };
    for (const auto& c : cases) {
        // A full reset, so the next DB_Tabelle sizes the catalogue from the DBI_TabZahl and
        // DBI_FeldZahl values set below.
        storage::ResetCatalogue();
        DBI_TabZahl = c.tabZahl;
        DBI_FeldZahl = c.feldZahl;
        if (c.box) {
            boxes_.ExpectContaining(c.box, 1);
            EXPECT_THROW(DB_Tabelle("T"), dicttest::ExitCalled);
            EXPECT_EQ(storage::Dict().tables, nullptr);
        } else {
            DB_Tabelle("T");
            EXPECT_EQ(storage::Dict().tableCapacity, 260u);
            EXPECT_EQ(storage::Dict().fieldCapacity, 70000u);
        }
        boxes_.Verify();
    }
}

// The catalogue's arrays come zeroed and untouched; an entry must look the same
// as one constructed up front wherever it is first used.
TEST_F(LimitsTest, EntriesStartAsIfConstructedWhereverTheyAreFirstUsed)
{
    // A field entry's start values are all zero bytes, as the zeroed array holds.
    alignas(FeldDef) unsigned char bytes[sizeof(FeldDef)];
    // Filling with 0xAB first means any byte the constructor leaves unset would show up as nonzero
    // in the count below.
    std::memset(bytes, 0xAB, sizeof bytes);
    new (bytes) FeldDef();
    // Every byte of the constructed FeldDef must be zero, matching an entry the zeroed array
    // already holds.
    EXPECT_EQ(std::count(bytes, bytes + sizeof bytes, 0), static_cast<long>(sizeof bytes));

    DB_Tabelle("Erste");
    // Only entry 0 has been made so far.
    EXPECT_EQ(storage::Dict().tablesMade, 1u);
    // A number no table has had yet, and the one after the last definition.
    for (uint32_t nr : {9u, 1u}) {
        SCOPED_TRACE(nr);
        // Taking Tab(9) makes every entry up to 9, which is why tablesMade reaches 10 below;
        // Tab(1) is then already made.
        const TabDef& fresh = Tab(nr);
        const TabDef made;
        // Name 0 means no text in the pool.
        EXPECT_EQ(fresh.name, 0u);
        EXPECT_EQ(fresh.structureVersion, made.structureVersion);
        EXPECT_EQ(fresh.runningNumberField, made.runningNumberField);
        EXPECT_EQ(fresh.listSortSelection, made.listSortSelection);
        EXPECT_EQ(fresh.protocolTable, made.protocolTable);
        EXPECT_TRUE(std::equal(std::begin(fresh.secondaryListIndexes), std::end(fresh.secondaryListIndexes),
                               std::begin(made.secondaryListIndexes)));
    }
    EXPECT_EQ(storage::Dict().tablesMade, 10u);
    // The second definition takes the entry made above, as it took a constructed one.
    DB_Tabelle("Zweite");
    DB_Feld("Nr U HI");
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 2);
    // Zweite got number 1, the entry made above, and still carries the constructed
    // structureVersion 1. Erste has no fields, so Feld(0) is Zweite's Nr.
    EXPECT_EQ(Tab(1).structureVersion, 1);
    EXPECT_NE(Feld(0).length, 0);
}

// Without any table the field has nowhere to go: a box is shown and no field is counted.
TEST_F(LimitsTest, AFieldBeforeTheFirstTableIsNotDefined)
{
    boxes_.ExpectContaining("MU_DataB/DB_Feld: keine Tabelle definiert, Feld: X", 1);
    DB_Feld("X L");
    EXPECT_EQ(storage::Dict().fieldCount, 0u);
}

}  // namespace
