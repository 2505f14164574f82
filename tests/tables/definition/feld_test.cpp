// The field definition grammar: one table of definition strings and what they
// make of the field entry and the table's indexes.
#include "tables/definition/feld.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/dictionary/catalogue_fixture.h"
#include "storage/keybuild/keybuild.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/tabelle.h"

using deftest::FindIndex;
using deftest::LastField;
using deftest::LastFieldNr;
using deftest::LastTable;
using deftest::Pool;
using deftest::PositionOf;

namespace {

// Each test starts from the catalogue that CatalogueFixture provides; the table-driven test resets
// it again for every row.
class FeldTest : public dicttest::CatalogueFixture {};

// One index the defined field is expected to join: the index name, the 1-based key position, and
// the index's key length once this field is in it.
struct KeyWant {
    const char* index;
    int position;       // 1..8
    uint8_t keyLength;  // the index's key length with this field
};

// Expected results of one definition. An empty optional is not checked, so a row names only what
// it is about. The keys are always compared, and an empty list means the field creates no index.
struct Want {
    std::optional<uint8_t> type{};
    std::optional<uint16_t> length{};
    std::optional<int8_t> width{};
    std::optional<uint8_t> decimals{};
    std::optional<uint8_t> picture{};
    std::optional<uint32_t> flags{};
    std::optional<uint32_t> flags2{};
    std::optional<uint8_t> listFlags{};
    std::optional<uint8_t> listWidth{};
    std::optional<uint8_t> listAttributes{};
    std::optional<uint16_t> exportWord{};
    std::optional<std::string> label{};
    std::optional<std::string> longLabel{};
    std::optional<std::string> listCaption{};
    std::optional<std::string> identifier{};
    std::optional<uint8_t> rsize{};
    std::optional<uint8_t> roffs{};
    std::vector<KeyWant> keys{};  // and no index beyond these
};

// One definition string with the four further arguments of DB_Feld in call order: repeat index,
// default length, section number and export word. All of them default to 0.
struct Row {
    const char* definition = "";
    const char* reason = "";
    Want want{};
    int32_t repeat = 0;
    int32_t defaultLength = 0;
    int32_t section = 0;
    uint16_t exportWord = 0;
};

constexpr uint32_t HI = storage::kFeldFlag_HI, IA = storage::kFeldFlag_IA, IN = storage::kFeldFlag_IN;
// No enumeration and no list text: both numbers are 511, so their bit 8 is set.
constexpr uint32_t kNoEnumBits = storage::kFeldFlag2_PropBit8 | storage::kFeldFlag2_VLPStrBit8;

// clang-format off
const Row kRows[] = {
    {"LfdNr U -6 HI LFDNR SI_SILang_2", "main key, running number, position 2 of SILang",
     {.type = 'U', .length = 4, .width = -6, .picture = 0, .flags = HI, .listFlags = 1,
      .keys = {{"T", 1, 4}, {"SILang", 2, 4}}}},
    {"IDBezeich S 40 VL_40 IA IN SI_SILang_1", "41 bytes; key part 41 - 1 + 1, at most 30",
     {.type = 'S', .length = 41, .width = 40, .flags = IA | IN, .listFlags = 1, .listWidth = 40,
      .keys = {{"SILang", 1, 30}}}},
    {"L^Text1Geaend B", "'^' becomes the repeat index", {.length = 1, .width = 4, .label = "L7Text1Geaend"}, 7},
    {"Text B", "a repeat index that replaced nothing is appended", {.label = "Text3"}, 3},
    {"Feld~ A 10 SI_Idx~_1", "'~' in the name and in the other tokens", {.label = "Feld2", .keys = {{"Idx2", 1, 10}}}, 2},
    {"F\xA7 A 10 PIC_\xA7", "'§' is the section number", {.picture = 5, .label = "F5"}, 0, 0, 5},
    {"F~ A 10", "'~' stays while the repeat index is 0", {.label = "F~"}},
    {"F^ A 10", "'^' is replaced also by 0", {.label = "F0"}},
    {"Memo M", "a memo without length takes 1024 bytes", {.type = 'M', .length = 1024, .width = 0}},
    {"Txt A", "an A field without length takes 0 bytes", {.length = 0, .width = 0}},
    {"Str S", "an S field without length takes its length byte", {.length = 1}},
    {"Status Y VLNOCOMP PROP_NICHT_ÜBERSETZT!|Übersetzt|Leer|Belegt|ÜBERARBEITUNG_ERFORDERLICH! VL",
     "the longest item widens the display, the storage stays 1",
     {.length = 1, .width = 27, .picture = 10, .listFlags = 3}},
    {"Datum D", "a date without length: defaults and flag bits 2 and 24",
     {.length = 4, .width = 10, .picture = 24, .flags = storage::kFeldFlag_NOCOPY | storage::kFeldFlag_NOPRO}},
    {"Datum D 10", "a date with a length has no flags", {.length = 4, .width = 10, .flags = 0}},
    {"Datum D HIJ", "HIJ: a one-byte year part", {.keys = {{"T", 1, 1}}}},
    {"Datum D HI", "HI: a three-byte date part", {.keys = {{"T", 1, 3}}}},
    {"Wert R 12 2", "R is stored as O", {.type = 'O', .length = 8, .width = 12, .decimals = 2}},
    {"Name A HI 20", "a length after HI still counts for the key", {.length = 20, .width = 20, .keys = {{"T", 1, 20}}}},
    {"Such S 20 SI_S IN", "IN after SI_ still counts for the key", {.length = 21, .keys = {{"S", 1, 22}}}},
    {"Plz S 30 IPLZ SI_O", "IPLZ on S", {.flags = IA | IN | storage::kFeldFlag_IPLZ, .keys = {{"O", 1, 30}}}},
    {"PlzU U IPLZ", "IPLZ on U", {.flags = IA | storage::kFeldFlag_IPLZ_U}},
    {"X L UG_5 UE_3", "export group and kind", {.exportWord = (3 << 11) | 5}},
    {"X L NOEXP UG_5", "UG_ clears bit 15", {.exportWord = 5}},
    {"X L UG_7", "UG_ keeps the UE_ bits of the argument", {.exportWord = (2 << 11) | 7}, 0, 0, 0, 0x9000 | (2 << 11)},
    {"X L", "the export word argument", {.exportWord = 0x8123}, 0, 0, 0, 0x8123},
    {"X L EXPFLAG3", "EXPFLAG with a digit", {.flags = storage::kFeldFlag_NOCOPY | storage::kFeldFlag_NOPRO, .exportWord = 0x8003}},
    {"X L EXPFLAG9", "EXPFLAG with 9 is no keyword", {.flags = 0, .exportWord = 0}},
    {"X L EXPFLAG", "EXPFLAG alone is no keyword", {.flags = 0, .exportWord = 0}},
    {"X L LN_Langer_Name", "LN_ names the field",
     {.flags2 = kNoEnumBits | storage::kFeldFlag2_LN, .label = "Langer Name", .longLabel = "Langer Name", .listCaption = "Langer Name"}},
    {"X L LN_", "an empty LN_ keeps the label", {.flags2 = kNoEnumBits | storage::kFeldFlag2_LN, .label = "X", .longLabel = "", .listCaption = ""}},
    {"X L VLN_Spalte_1", "VLN_ names the list column", {.label = "X", .longLabel = "X", .listCaption = "Spalte 1"}},
    {"EFiliale Y", "a Y field named EFILIALE is a branch field", {.flags = storage::kFeldFlag_EFILIALE}},
    {"X A 10 VLSEKIDX_5", "bits 1 and 4 of the number", {.listAttributes = 0x28}},
    {"X A 10 VLATTRN", "VLATTRN is tested before VLATTR", {.listAttributes = 0x01}},
    {"X A 10 VLATTRX", "a longer token counts as VLATTR", {.listAttributes = 0x03}},
    {"X A 10 VLATTRH", "", {.listAttributes = 0x04}},
    {"X A 10 VLVS", "", {.listAttributes = 0x40}},
    {"X A 10 NODELX", "a prefix counts as its keyword", {.flags = storage::kFeldFlag_NODEL}},
    {"X A 10 INUMMERX", "INUMMER is tested before IN", {.flags = IN | storage::kFeldFlag_INUMMER}},
    {"X A 10 INX", "IN as a prefix", {.flags = IN}},
    {"X A 10 HIJX", "HIJ must match whole, HI whole or with '_'", {.flags = 0, .listFlags = 0}},
    {"X A 10 HI_2", "HI_2: position 2 of the main index", {.flags = HI, .keys = {{"T", 2, 10}}}},
    {"X A 10 VLX", "VL must match whole", {.listFlags = 0}},
    {"X A 10 VL", "", {.listFlags = 1}},
    {"X A 10 VL VL_0", "VL_0 sets the list flags to 0", {.listFlags = 0, .listWidth = 0}},
    {"X A 10 VLNOCOMP", "VLNOCOMP, not VLN_", {.listFlags = 3, .listCaption = "X"}},
    {"X A 10 NOCOMP", "", {.listFlags = 2}},
    {"X A 10 VLNOVTS", "", {.listFlags = 9}},
    {"X A 10 PIC_", "PIC_ must be longer than 4", {.picture = 0}},
    {"X A 10 PIC_7", "", {.picture = 7}},
    {"X L PIC_-3", "a negative number kept in 8 bits", {.picture = 253}},
    {"X A 10 SFMUSS", "SFMUSS, not SF_", {.flags = storage::kFeldFlag_SFMUSS}},
    {"X L FOO 12", "an unknown token brings the defaults too: 12 is the decimals",
     {.length = 4, .width = 10, .decimals = 12, .picture = 27}},
    {"X A 10 NIEDEL FOO", "NIEDEL and an unknown token change nothing", {.flags = 0, .flags2 = kNoEnumBits, .listFlags = 0}},
    {"X A 10 VLPSTR_a|bbb", "the list width is the longest item", {.listWidth = 3}},
    {"X Y 'PROP_ja nein|vielleicht'", "a quoted token holds blanks", {.width = 10}},
    {"'Mein Feld' A 10", "a quoted name", {.label = "Mein Feld", .identifier = "MEIN FELD"}},
    {"Größe A 5", "the identifier is folded", {.label = "Größe", .identifier = "GROESSE"}},
    {"EinSehrLangerFeldname A 5", "the identifier is cut to 16", {.identifier = "EINSEHRLANGERFEL"}},
    {"X A 10 2", "the second number is the decimals", {.width = 10, .decimals = 2}},
    {"X N 12 3", "a width given: no default picture", {.length = 4, .width = 12, .decimals = 3, .picture = 0}},
    {"X N", "the defaults of N", {.length = 4, .width = 10, .picture = 27}},
    {"X A -200", "a width beyond 127 is shown as 127", {.length = 200, .width = 127}},
    {"X A 130", "", {.length = 130, .width = 127}},
    {"X L VLPROP_2 NRLEN_4", "the last of VLPROP_ and NRLEN_ wins", {.decimals = 4}},
    {"X L RSIZE_9 ROFFS_12", "", {.rsize = 9, .roffs = 12}},
    {"X L RSIZE_ ROFFS_", "both must be longer than 6", {.rsize = 0, .roffs = 0}},
    {"Name A", "the default length acts as a length", {.length = 30, .width = 30}, 0, 30},
    {"X L OBLIG NODEL IMMERDEL NOCHANGE MTUSPRED NOCOPY NKSI HEX KFZ TELMAIL NOCLEAN NOPRO STANDORT SFCHECK "
     "EFILIALE DPFSPEZ VONBIS PTM1C",
     "every flag keyword",
     {.flags = storage::kFeldFlag_OBLIG | storage::kFeldFlag_NODEL | storage::kFeldFlag_IMMERDEL | storage::kFeldFlag_NOCHANGE | storage::kFeldFlag_MTUSPRED |
               storage::kFeldFlag_NOCOPY | storage::kFeldFlag_NKSI | storage::kFeldFlag_HEX | storage::kFeldFlag_KFZ | storage::kFeldFlag_TELMAIL |
               storage::kFeldFlag_NOCLEAN | storage::kFeldFlag_NOPRO | storage::kFeldFlag_STANDORT | storage::kFeldFlag_SFCHECK | storage::kFeldFlag_EFILIALE |
               storage::kFeldFlag_DPFSPEZ | storage::kFeldFlag_VONBIS | storage::kFeldFlag_PTM1C}},
    {"Kz W SIM_Kz SIJ_Kz", "SIM_ creates the index with the M flag", {.keys = {{"Kz", 1, 2}, {"Kz", 2, 4}}}},
    {"X C HI", "HI sets the list flags to 1", {.length = 1, .width = 1, .listFlags = 1, .keys = {{"T", 1, 1}}}},
};
// clang-format on

TEST_F(FeldTest, DefinitionStringsAndWhatTheyMake)
{
    // Each row starts from a reset catalogue with one table T. The field is always number 0 at
    // offset 0, and T's indexes come from this one definition only.
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.definition) + " -- " + row.reason);
        dicttest::ResetSmallCatalogue();
        DB_Tabelle("T");
        DB_Feld(row.definition, row.repeat, row.defaultLength, row.section, row.exportWord);
        ASSERT_EQ(storage::Dict().fieldCount, 1u);
        const FeldDef& f = LastField();
        const Want& w = row.want;
        EXPECT_EQ(f.offset, 0u);
        // Each member of Want is compared only when the row set it.
        if (w.type) {
            EXPECT_EQ(f.type, *w.type);
        }
        if (w.length) {
            EXPECT_EQ(f.length, *w.length);
        }
        if (w.width) {
            EXPECT_EQ(f.width, *w.width);
        }
        if (w.decimals) {
            EXPECT_EQ(f.decimals, *w.decimals);
        }
        if (w.picture) {
            EXPECT_EQ(f.picture, *w.picture);
        }
        if (w.flags) {
            EXPECT_EQ(f.flags, *w.flags);
        }
        if (w.flags2) {
            EXPECT_EQ(f.flags2, *w.flags2);
        }
        if (w.listFlags) {
            EXPECT_EQ(f.listFlags, *w.listFlags);
        }
        if (w.listWidth) {
            EXPECT_EQ(f.listWidth, *w.listWidth);
        }
        if (w.listAttributes) {
            EXPECT_EQ(f.listAttributes, *w.listAttributes);
        }
        if (w.exportWord) {
            EXPECT_EQ(f.exportWord, *w.exportWord);
        }
        if (w.label) {
            EXPECT_EQ(Pool(f.label), *w.label);
        }
        if (w.longLabel) {
            EXPECT_EQ(Pool(f.longLabel), *w.longLabel);
        }
        if (w.listCaption) {
            EXPECT_EQ(Pool(f.listCaption), *w.listCaption);
        }
        if (w.identifier) {
            EXPECT_EQ(Pool(f.identifier), *w.identifier);
        }
        if (w.rsize) {
            EXPECT_EQ(f.rsize, *w.rsize);
        }
        if (w.roffs) {
            EXPECT_EQ(f.roffs, *w.roffs);
        }
        // Index names are collected in creation order. The wanted list collapses consecutive
        // entries for the same index, so the SIM_/SIJ_ row, which names Kz twice, expects one
        // index. Comparing the two lists also proves no further index was made.
        std::vector<std::string> indexes;
        for (uint8_t i = 0; i < LastTable().indexCount; ++i)
            indexes.push_back(Pool(LastTable().indexes[i].name));
        std::vector<std::string> wanted;
        for (const KeyWant& k : w.keys) {
            if (wanted.empty() || wanted.back() != k.index)
                wanted.push_back(k.index);
        }
        EXPECT_EQ(indexes, wanted);
        for (size_t k = 0; k < w.keys.size(); ++k) {
            // A field that joins one index twice (the SIM_/SIJ_ row) is found at
            // both positions; the key length is the final one.
            const IndexDef* x = FindIndex(w.keys[k].index);
            ASSERT_NE(x, nullptr);
            // Positions in KeyWant count from 1, keyFields from 0.
            EXPECT_EQ(x->keyFields[w.keys[k].position - 1], LastFieldNr());
            // The key length is checked only on the last entry of a run for the same index.
            if (k + 1 == w.keys.size() || std::string(w.keys[k + 1].index) != w.keys[k].index) {
                EXPECT_EQ(x->keyLength, w.keys[k].keyLength) << w.keys[k].index;
            }
        }
        // No row, not even one with unknown tokens, may count a definition error or leave a key
        // the key builder rejects.
        EXPECT_EQ(storage::Dict().definitionErrors[0], 0);
        EXPECT_EQ(dicttest::CheckAllIndexKeys(), std::vector<std::string>{});
    }
}

// For each type letter, a field without a length and one with length 7. lengthOf7 is the stored
// length when 7 is given: S needs one more byte, giving 8, while fixed types keep their own size.
// The shown width is always 7.
TEST_F(FeldTest, EveryTypeLetterWithoutAndWithALength)
{
    const struct {
        uint8_t type;
        uint16_t length, lengthOf7;
        int8_t width;
        uint8_t picture;
    } cases[] = {
        {'A', 0, 7, 0, 0},    {'B', 1, 1, 4, 0},   {'C', 1, 1, 1, 0},   {'D', 4, 4, 10, 24},  {'E', 4, 4, 10, 24},
        {0xC4, 4, 4, 10, 24}, {'F', 0, 7, 0, 0},   {'G', 4, 4, 8, 25},  {'H', 8, 8, 18, 10},  {'I', 2, 2, 6, 26},
        {'J', 4, 4, 8, 25},   {'K', 4, 4, 10, 0},  {'L', 4, 4, 10, 27}, {'M', 1024, 7, 0, 0}, {'N', 4, 4, 10, 27},
        {'O', 8, 8, 10, 27},  {'P', 1, 1, 4, 0},   {'Q', 2, 2, 4, 0},   {'S', 1, 8, 0, 0},    {'T', 2, 2, 6, 25},
        {'U', 4, 4, 10, 10},  {'V', 4, 4, 10, 0},  {'W', 2, 2, 5, 10},  {'X', 6, 6, 12, 25},  {'Y', 1, 1, 3, 10},
        {'Z', 3, 3, 8, 25},   {0xDC, 4, 4, 8, 25}, {'#', 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // 0xC4 and 0xDC are put into the string as single bytes through a char cast.
        const std::string type(1, static_cast<char>(c.type));
        SCOPED_TRACE(type);
        dicttest::ResetSmallCatalogue();
        DB_Tabelle("T");
        DB_Feld(("X " + type).c_str());
        DB_Feld(("Y " + type + " 7").c_str());
        EXPECT_EQ(Feld(0).type, c.type);
        EXPECT_EQ(Feld(0).length, c.length);
        EXPECT_EQ(Feld(0).width, c.width);
        EXPECT_EQ(Feld(0).picture, c.picture);
        EXPECT_EQ(Feld(1).length, c.lengthOf7);
        EXPECT_EQ(Feld(1).width, 7);
        // The second field starts right after the first, so its offset equals the default length
        // of the type. For M that is 1024.
        EXPECT_EQ(Feld(1).offset, c.length);
    }
}

// A has 10 bytes, so B1 starts at 10. S 5 takes 6 bytes, so C1 starts at 16. The second table
// restarts at 0: D takes 4 and M takes 1024, which puts C2 at 4 + 1024 = 1028.
TEST_F(FeldTest, OffsetsFollowTheFieldsOfTheirTableOnly)
{
    DB_Tabelle("Erste");
    DB_Feld("A1 A 10");
    DB_Feld("B1 S 5");
    DB_Feld("C1 L");
    EXPECT_EQ(Feld(0).offset, 0u);
    EXPECT_EQ(Feld(1).offset, 10u);
    EXPECT_EQ(Feld(2).offset, 16u);
    DB_Tabelle("Zweite");
    DB_Feld("A2 D");
    DB_Feld("B2 M");
    DB_Feld("C2 B");
    EXPECT_EQ(Feld(3).offset, 0u) << "the first field of a table starts at 0";
    EXPECT_EQ(Feld(4).offset, 4u);
    EXPECT_EQ(Feld(5).offset, 1028u);
    // firstField and lastField are field numbers of the whole catalogue, not positions within the
    // table.
    EXPECT_EQ(Tab(1).firstField, 3u);
    EXPECT_EQ(Tab(1).lastField, 5u);
    EXPECT_EQ(Tab(0).lastField, 2u);
}

// LfdNr (U, 4 bytes) and Land (A 3) carry HI, giving a main key of 4 + 3 = 7 that starts at field
// 1. SILang holds IDBezeich at position 1, with its S part cut to 30, and LfdNr at position 2, so
// 30 + 4 = 34. The last index member is field 3, so endOfKeyFields is 4.
TEST_F(FeldTest, MainKeyAndRunningNumberOfTheTable)
{
    DB_Tabelle("Sprache");
    DB_Feld("Text A 20");
    DB_Feld("LfdNr U -6 HI LFDNR SI_SILang_2");
    DB_Feld("Land A 3 HI");
    DB_Feld("IDBezeich S 40 VL_40 IA IN SI_SILang_1");
    DB_Feld("Rest M 100");
    const TabDef& t = LastTable();
    EXPECT_EQ(t.mainKeyFieldCount, 2);
    EXPECT_EQ(t.firstMainKeyField, 1u);
    EXPECT_EQ(t.mainKeyLength, 7);
    EXPECT_EQ(t.runningNumberField, 1);
    EXPECT_EQ(t.endOfKeyFields, 4u) << "the field after the last index member";
    ASSERT_EQ(t.indexCount, 2);
    const IndexDef* main = FindIndex("Sprache");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->KeyPositions(), 2);
    EXPECT_EQ(PositionOf(*main, 1), 1);
    EXPECT_EQ(PositionOf(*main, 2), 2);
    EXPECT_EQ(main->keyLength, 7);
    const IndexDef* lang = FindIndex("SILang");
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(PositionOf(*lang, 3), 1);
    EXPECT_EQ(PositionOf(*lang, 1), 2);
    EXPECT_EQ(lang->keyLength, 34);
}

// As first member of Zeit, a date takes a 3-byte part. SIJ_ sets jFlag on the index, and from then
// on the date counts with its one-byte year, giving 1 + 4 with the U field.
TEST_F(FeldTest, AJKeywordShortensTheDatePartsAlreadyInTheIndex)
{
    DB_Tabelle("T");
    DB_Feld("Datum D SI_Zeit_1");
    EXPECT_EQ(FindIndex("Zeit")->keyLength, 3);
    DB_Feld("Nr U SIJ_Zeit_2");
    const IndexDef* x = FindIndex("Zeit");
    EXPECT_EQ(x->jFlag, 1);
    EXPECT_EQ(x->keyLength, 1 + 4) << "the date field takes its year byte once the index is a short-date index";
}

// Equal PROP_ texts share one slot. A and C both get 0 and B gets 1. The VLPSTR_ text of D takes
// the next slot, 2, while D's own PROP number stays kNoEnumNr.
TEST_F(FeldTest, EnumerationTextsAreSharedAndNumberedInOrder)
{
    DB_Tabelle("T");
    DB_Feld("A Y PROP_rot|grün|blau");
    DB_Feld("B Y PROP_ja|nein");
    DB_Feld("C Y PROP_rot|grün|blau");
    DB_Feld("D W VLPSTR_Kurz¦Länger#Text");
    EXPECT_EQ(Feld_GetPropNr(Feld(0)), 0);
    EXPECT_EQ(Feld_GetPropNr(Feld(1)), 1);
    EXPECT_EQ(Feld_GetPropNr(Feld(2)), 0) << "the same text takes the same slot";
    EXPECT_EQ(Feld_GetVLPStrNr(Feld(3)), 2);
    EXPECT_EQ(Feld_GetPropNr(Feld(3)), storage::kNoEnumNr);
    // In the stored text '¦' becomes '|' and '#' becomes ','. The longer item, "Länger,Text",
    // gives the list width 11.
    EXPECT_STREQ(storage::EnumText(2), "Kurz|Länger,Text");
    EXPECT_EQ(Feld(3).listWidth, 11);
    // Three different texts were stored, so three slots are in use.
    EXPECT_EQ(storage::Dict().enumCount, 3);
}

// Underscores inside PROP_ items become blanks in the stored text; the '|' separators stay.
TEST_F(FeldTest, StatusEnumerationOfTheLanguageTable)
{
    DB_Tabelle("T");
    DB_Feld("Status Y VLNOCOMP PROP_NICHT_ÜBERSETZT!|Übersetzt|Leer|Belegt|ÜBERARBEITUNG_ERFORDERLICH! VL");
    EXPECT_STREQ(storage::EnumText(Feld_GetPropNr(LastField())),
                 "NICHT ÜBERSETZT!|Übersetzt|Leer|Belegt|ÜBERARBEITUNG ERFORDERLICH!");
}

// Both numbers have 9 bits: the low 8 in their own byte and bit 8 in flags2. The second number is
// set to 511 - n so the two can be seen not to disturb each other. For example, 300 keeps 300 &
// 0xFF = 44 in enumNrLow and sets PropBit8.
TEST_F(FeldTest, NumbersAboveTwoHundredFiftyFiveSetTheNinthBit)
{
    // The entry is built directly; the set functions run before any get, so both numbers are
    // defined when read.
    FeldDef f;
    for (uint16_t n : {0, 1, 255, 256, 300, 510, 511}) {
        Feld_SetPropNr(f, n);
        Feld_SetVLPStrNr(f, static_cast<uint16_t>(511 - n));
        EXPECT_EQ(Feld_GetPropNr(f), n);
        EXPECT_EQ(Feld_GetVLPStrNr(f), 511 - n);
        EXPECT_EQ((f.flags2 & storage::kFeldFlag2_PropBit8) != 0, n >= 256);
        EXPECT_EQ(f.enumNrLow, n & 0xFF);
    }
}

}  // namespace
