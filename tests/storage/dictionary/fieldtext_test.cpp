// Field values and index keys as display text.
#include "storage/dictionary/fieldtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/format/date.h"
#include "base/format/fieldformat.h"
#include "platform/byteorder.h"
#include "storage/dictionary/build_tables.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/keybuild/keybuild.h"

namespace {

using dicttest::AddIndex;
using dicttest::AddTable;

// These numbers match the field numbers, because the fixture's table is the first one added to a
// clean catalogue and AddTable numbers its fields in order from zero.
enum : uint32_t {
    kFiliale,
    kFarbe,
    kFarbeOff,
    kStufe,
    kBetrag,
    kMenge,
    kSel,
    kWert,
    kText,
    kMemo,
    kStufeOff,
    kNachbar,
};

class FieldTextTest : public dicttest::CatalogueFixture {
protected:
    FieldTextTest()
    {
        // The offsets follow one after another: Filiale 0, Farbe 1, FarbeOff 2, Stufe 3, Betrag 5,
        // Menge 9, Sel 13, Wert 14, Text 18, Memo 28, StufeOff 48 and Nachbar 50, 52 bytes in all,
        // which fits record_. For the enumeration fields the decimals value acts as an offset
        // added to the stored value, as the tests show.
        AddTable("Werte", "Werte",
                 {{"Filiale", 'Y', 1, storage::kFeldFlag_EFILIALE},
                  {"Farbe", 'Y', 1},
                  {"FarbeOff", 'Y', 1, 0, 1},
                  {"Stufe", 'W', 2},
                  {"Betrag", 'L', 4, 0, 2},
                  {"Menge", 'N', 4, 0, 1},
                  {"Sel", 'Y', 1, storage::kFeldFlag_NKSI},
                  {"Wert", 'L', 4, storage::kFeldFlag_NKSI, 2},
                  {"Text", 'A', 10},
                  {"Memo", 'M', 20},
                  {"StufeOff", 'W', 2, 0, 1},
                  {"Nachbar", 'W', 2}});
        // Each '|'-separated list gets a slot number, and Feld_SetPropNr ties that slot to a
        // field. Two fields with different offsets share each list.
        const uint16_t colours = storage::EnumTextSlot("rot|grün|blau");
        const uint16_t steps = storage::EnumTextSlot("null|eins|zwei|drei");
        Feld_SetPropNr(Feld(kFarbe), colours);
        Feld_SetPropNr(Feld(kFarbeOff), colours);
        Feld_SetPropNr(Feld(kStufe), steps);
        Feld_SetPropNr(Feld(kStufeOff), steps);
        // DB_SatzFeldAlsText reads through the table's record buffer, so it is pointed at the same
        // bytes the Put helpers write.
        Tab(0).recordBuffer = record_;
    }

    void Put8(uint32_t field, uint8_t v) { record_[Feld(field).offset] = v; }
    // Words are written little-endian at the field's offset from the catalogue, so a test never
    // needs to repeat the offsets itself.
    void Put16(uint32_t field, uint16_t v) { platform::StoreLE16(record_ + Feld(field).offset, v); }
    void Put32(uint32_t field, uint32_t v) { platform::StoreLE32(record_ + Feld(field).offset, v); }
    std::string Text(uint32_t field)
    {
        // Starting with "alt" shows whether the call replaced the text or left it as it was.
        CStr200 out("alt");
        DB_FeldAlsText(out, field, record_, 0);
        return out.GetText();
    }

    uint8_t record_[64] = {};
};

// Branch bytes 0 to 199 are shown as the value plus one, with at least two digits (0 gives "01",
// 199 gives "200"). From 200 on the text is the value minus 189, so 200 gives "11" and 255 gives
// "66". DB_WertAlsText must give the same text from a bare value.
TEST_F(FieldTextTest, BranchNumbers)
{
    const struct {
        uint8_t b;
        const char* text;
    } cases[] = {{0, "01"},    {8, "09"},    {98, "99"},  {99, "100"}, {189, "190"},
                 {198, "199"}, {199, "200"}, {200, "11"}, {255, "66"}};
    for (const auto& c : cases) {
        Put8(kFiliale, c.b);
        EXPECT_EQ(Text(kFiliale), c.text) << int(c.b);
        CStr20000 value;
        DB_WertAlsText(value, kFiliale, &c.b);
        EXPECT_STREQ(value.GetText(), c.text);
    }
}

TEST_F(FieldTextTest, EnumerationItemsWithTheirOffset)
{
    const struct {
        uint32_t field;
        uint16_t value;
        const char* text;
        const char* reason;
    } cases[] = {
        {kFarbe, 0, "rot", "item 0"},
        {kFarbe, 1, "grün", ""},
        {kFarbe, 2, "blau", "the last item"},
        {kFarbe, 3, "####", "past the list: '#' as long as the longest item"},
        {kFarbeOff, 1, "blau", "the value plus the field's offset"},
        {kStufe, 3, "drei", "a 16-bit value"},
        {kStufeOff, 1, "zwei", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // 'W' fields hold a 16-bit little-endian value, the 'Y' fields a single byte.
        if (Feld(c.field).type == 'W')
            Put16(c.field, c.value);
        else
            Put8(c.field, static_cast<uint8_t>(c.value));
        EXPECT_EQ(Text(c.field), c.text);
    }
}

// StufeOff lies at 48 and Nachbar at 50. A zero in Nachbar would show "null" if the word were read
// from the wrong place, so "zwei" (1 plus offset 1) proves the field's own word was read.
TEST_F(FieldTextTest, AnEnumerationWordOfTheRecordBufferIsReadAtItsField)
{
    // The offset is added to the value; the word two bytes further (the next
    // field) is not read instead.
    Put16(kStufeOff, 1);
    Put16(kNachbar, 0);
    CStr200 out;
    DB_SatzFeldAlsText(out, 0, kStufeOff);
    EXPECT_STREQ(out.GetText(), "zwei");
    Put16(kStufe, 2);
    DB_SatzFeldAlsText(out, 0, kStufe);
    EXPECT_STREQ(out.GetText(), "zwei");
}

// For 'L' fields both outputs are the field's decimals. For 'N' the first is always 3 and the
// second is the field's decimals. For NKSI fields the selector byte picks entries in nksiDecimals:
// entry 256 plus the selector gives the first, the selector itself the second. A selector of 5 was
// never set, so it reads 0.
TEST_F(FieldTextTest, DecimalsOfNumbersAndTheirSelector)
{
    uint8_t d1 = 77, d2 = 77;
    DB_FeldNachkommastellen(kText, d1, d2);
    EXPECT_EQ(d1, 77);
    EXPECT_EQ(d2, 77) << "other types leave both as they are";
    DB_FeldNachkommastellen(kBetrag, d1, d2);
    EXPECT_EQ(d1, 2);
    EXPECT_EQ(d2, 2);
    DB_FeldNachkommastellen(kMenge, d1, d2);
    EXPECT_EQ(d1, 3) << "N always has three";
    EXPECT_EQ(d2, 1);
    Put8(kSel, 4);
    storage::Dict().nksiDecimals[256 + 4] = 1;
    storage::Dict().nksiDecimals[4] = 0;
    DB_FeldNachkommastellen(kWert, d1, d2);
    EXPECT_EQ(d1, 1);
    EXPECT_EQ(d2, 0);
    Put8(kSel, 5);
    DB_FeldNachkommastellen(kWert, d1, d2);
    EXPECT_EQ(d1, 0) << "the table starts zeroed";
}

TEST_F(FieldTextTest, NumbersShowTheirDecimals)
{
    Put32(kBetrag, 12345);
    CStr200 expected;
    FormatFieldValue(expected, record_ + Feld(kBetrag).offset, 4, 'L', 0, 2, 2, 0);
    EXPECT_EQ(Text(kBetrag), expected.GetText());
    // 12345 stored with two decimals is shown with a comma separator as "123,45". The
    // FormatFieldValue call above checks that the field text uses the same formatter.
    EXPECT_EQ(Text(kBetrag), "123,45");
    Put32(kWert, 12345);
    Put8(kSel, 4);
    storage::Dict().nksiDecimals[256 + 4] = 1;
    // With selector 4 the table entry sets one decimal, so the same 12345 becomes "1234,5".
    EXPECT_EQ(Text(kWert), "1234,5") << "the selector's decimals";
    uint32_t value = 99;
    CStr20000 out;
    DB_WertAlsText(out, kBetrag, &value);
    EXPECT_STREQ(out.GetText(), "0,99");
}

TEST_F(FieldTextTest, RecordBufferTexts)
{
    std::memcpy(record_ + Feld(kMemo).offset, "Notiz", 5);
    std::memcpy(record_ + Feld(kText).offset, "Hallo", 5);
    CStr200 out;
    DB_SatzFeldAlsText(out, 0, kMemo);
    EXPECT_STREQ(out.GetText(), "Notiz");
    DB_SatzFeldAlsText(out, 0, kText);
    EXPECT_STREQ(out.GetText(), "Hallo");
    Put8(kFiliale, 0);
    DB_SatzFeldAlsText(out, 0, kFiliale);
    // The record-buffer text does not apply the branch mapping: 0 stays "0" where the field text
    // gives "01".
    EXPECT_STREQ(out.GetText(), "0") << "no branch case in the record-buffer text";
    Tab(0).recordBuffer = nullptr;
    DB_SatzFeldAlsText(out, 0, kText);
    // With no record buffer the output is emptied rather than kept.
    EXPECT_STREQ(out.GetText(), "");
}

TEST_F(FieldTextTest, TheFieldTypeOfTheMemoryTable)
{
    uint8_t memvar[20] = {};
    std::memcpy(memvar, "Zahl", 4);
    // No table MemVar2 exists yet, so the call shows an ERROR(00548) box, answered with 1, and
    // returns "ERROR!".
    boxes_.ExpectContaining("ERROR(00548)", 1);
    CStr200 out;
    DB_FeldTypText(out, DB_GiveCode(12345));
    EXPECT_STREQ(out.GetText(), "ERROR!");
    boxes_.Verify();
    // Once a table MemVar2 with a text field FeldTyp and a record buffer exists, the type text is
    // read from that buffer.
    const uint16_t nr = AddTable("MemVar2", "MemVar2", {{"FeldTyp", 'A', 20}});
    Tab(nr).recordBuffer = memvar;
    DB_FeldTypText(out, DB_GiveCode(12345));
    EXPECT_STREQ(out.GetText(), "Zahl");
}

class KeyTextTest : public dicttest::CatalogueFixture {
protected:
    KeyTextTest()
    {
        // The offsets are Name 0, Plz 11, Code 32, Datum 38, Nr 42 and Leer 46. The S fields begin
        // with a length byte, set below to 6 and 12. The fourth index gets jFlag 1, which the
        // cases treat as a short-date index. Leer stays zero, so index 4 has an empty first part.
        AddTable("K", "K",
                 {{"Name", 'S', 11, storage::kFeldFlag_IN},
                  {"Plz", 'S', 21, storage::kFeldFlag_IA | storage::kFeldFlag_IN | storage::kFeldFlag_IPLZ},
                  {"Code", 'A', 6, storage::kFeldFlag_IN},
                  {"Datum", 'D', 4},
                  {"Nr", 'U', 4},
                  {"Leer", 'A', 5}});
        AddIndex(0, "NameNr", {0, 4});
        AddIndex(0, "Plz", {1});
        AddIndex(0, "Code", {2});
        AddIndex(0, "Jahr", {3}, 1);
        AddIndex(0, "LeerNr", {5, 4});
        AddIndex(0, "Datum", {3});
        const char name[] = "Müller";
        record_[0] = 6;
        std::memcpy(record_ + 1, name, 6);
        const char plz[] = "12345 Berlin";
        record_[11] = 12;
        std::memcpy(record_ + 12, plz, 12);
        std::memcpy(record_ + 32,
                    "a\x01"
                    "b",
                    3);
        // The date field holds the year 2024 as a little-endian word, followed by the bytes 3 and
        // 15.
        platform::StoreLE16(record_ + 38, 2024);
        record_[40] = 3;
        record_[41] = 15;
        platform::StoreLE32(record_ + 42, 42);
    }
    std::string KeyText(uint8_t index)
    {
        // The scoped context selects table 0 and the index for both the key text and the key
        // builder, and puts back the earlier context when it ends.
        storage::ScopedKeyBuildContext ctx(0, index);
        CStr200 out("alt");
        DB_SchluesselText(out, record_, 0);
        return out.GetText();
    }

    uint8_t record_[64] = {};
};

TEST_F(KeyTextTest, PartsByTypeAndKeyword)
{
    CStr200 date;
    // The expected text of the plain date index is taken from the field's own display text, so its
    // date format is not fixed here.
    DB_FeldAlsText(date, 3, record_, 0);
    const struct {
        uint8_t index;
        std::string text;
        const char* reason;
    } cases[] = {
        {0, "Müller    ,42", "a folded S field padded to its length, then ',' and the next part"},
        {1, "Berlin        ", "IPLZ: leading digits and blanks removed"},
        {2, "a?b", "a folded A field: control characters as '?'"},
        {3, "2024", "a date of a short-date index: its year"},
        {4, "42", "an empty first part: no ','"},
        {5, date.GetText(), "a date of another index: its display text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyText(c.index), c.text) << c.reason;
}

TEST_F(KeyTextTest, AContextWithoutTableOrIndexGivesNoText)
{
    // Index 6 is past the six defined indexes, table 1 is undefined, and kNoTable names no table.
    // Each of them gives empty text, and the key buffer keeps its first byte.
    for (storage::KeyBuildContext ctx : {storage::KeyBuildContext{0, 6}, storage::KeyBuildContext{1, 0},
                                         storage::KeyBuildContext{base::kNoTable, 0}}) {
        storage::ScopedKeyBuildContext scope(ctx);
        CStr200 out("alt");
        DB_SchluesselText(out, record_, 0);
        EXPECT_STREQ(out.GetText(), "");
        uint8_t key[4] = {1, 2, 3, 4};
        DB_BaueIndexSchluessel(record_, key);
        EXPECT_EQ(key[0], 1) << "nothing written";
    }
}

TEST_F(KeyTextTest, TheStandardKeyBuilderUsesTheContextsIndex)
{
    storage::ScopedKeyBuildContext ctx(0, 0);
    uint8_t key[32];
    std::memset(key, 0xEE, sizeof key);
    DB_BaueIndexSchluessel(record_, key);
    // The key is 16 bytes: the upper-case name padded with zeros, then the number part ending in
    // 42. The trailing 0xEE proves nothing is written behind it.
    const uint8_t expected[] = {'M', 'U', 'E', 'L', 'L', 'E', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 42, 0xEE};
    EXPECT_EQ(Tab(0).indexes[0].keyLength, 16);
    EXPECT_EQ(std::memcmp(key, expected, sizeof expected), 0);
}

}  // namespace
