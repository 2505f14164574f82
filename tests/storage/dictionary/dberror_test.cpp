// The DB error reporter and the table-number check.
#include "storage/dictionary/dberror.h"

#include <gtest/gtest.h>

#include <string>

#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "storage/dictionary/build_tables.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/dictionary/tablecheck.h"
#include "support/serverlog.h"
#include "ui/boxes/message_box.h"

namespace {

using dicttest::AddIndex;
using dicttest::AddTable;

class DBErrorTest : public dicttest::CatalogueFixture {
protected:
    DBErrorTest()
    {
        // Table 0 gets one four-byte field and one named index, so the current table and index 0
        // give the title and the index name in each box. Raising the index count to 2 makes index
        // 1 a valid index number without a name.
        AddTable("Kunden", "Kundenstamm", {{"Nr", 'U', 4}});
        AddIndex(0, "KundNr", {0});
        Tab(0).indexCount = 2;  // index 1 exists and has no name
        // Reset here and in the destructor, so each test starts from the same count whatever an
        // earlier internal-kind message left behind.
        base::ResetInternalErrorCount();
        // Text 21 is the prefix of internal-kind boxes and text 23 the numbered prefix, as the
        // expected boxes show: 499 gives "INTERN Nr. 499: " and 500 gives "Nr. 500: ".
        base::LanguagePool_AddText(21, "INTERN ");
        base::LanguagePool_AddText(23, "Nr. %1: ");
    }
    ~DBErrorTest() override
    {
        base::LanguagePool_Reset();
        base::ResetInternalErrorCount();
    }

    // The icon of the last box shown since the last Verify, 0 when none was.
    uint32_t LastIcon()
    {
        const auto& shown = boxes_.backend().Boxes();
        // Masking the box type with 0xF0 keeps only its icon bits, so the test compares
        // MB_ICONEXCLAMATION or MB_ICONINFORMATION and ignores the button bits.
        return shown.empty() ? 0 : shown.back().type & 0xF0;
    }
    ScriptedBoxes& boxes() { return boxes_; }
};

// Each kind is checked at both ends of its range: negative numbers up to 499 are internal, 500 to
// 799 numbered, 800 to 999 error, 1000 to 1199 info, and 1200 and above silent.
TEST_F(DBErrorTest, TheMessageNumberChoosesTheKindOfBox)
{
    const struct {
        int32_t number;
        int32_t kind;
    } cases[] = {
        {-1, base::kErrorKindInternal},  {0, base::kErrorKindInternal},   {499, base::kErrorKindInternal},
        {500, base::kErrorKindNumbered}, {799, base::kErrorKindNumbered}, {800, base::kErrorKindError},
        {999, base::kErrorKindError},    {1000, base::kErrorKindInfo},    {1199, base::kErrorKindInfo},
        {1200, base::kErrorKindSilent},  {65535, base::kErrorKindSilent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DB_FehlerArt(c.number), c.kind) << c.number;
}

TEST_F(DBErrorTest, BoxesOfEachKindWithTheCurrentTableAndIndex)
{
    // The call code 25500 comes back in every box as "Aufruf-Code=25500".
    const CallCodeRec rec = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(25500));
    const struct {
        int32_t number;
        uint8_t currentIndex;
        const char* function;
        const char* box;  // null: nothing shown
        uint32_t icon;
    } cases[] = {
        {499, 0, "Fn", "INTERN Nr. 499: Kundenstamm|KundNr|Fn\n\nAufruf-Code=25500", ui::MB_ICONEXCLAMATION},
        {500, 0, "Fn", "Nr. 500: Kundenstamm|KundNr|Fn\n\nAufruf-Code=25500", ui::MB_ICONEXCLAMATION},
        {800, 1, "Fn", "Kundenstamm||Fn\n\nAufruf-Code=25500", ui::MB_ICONEXCLAMATION},
        {999, 12, nullptr, "Kundenstamm||\n\nAufruf-Code=25500", ui::MB_ICONEXCLAMATION},
        {1000, 0, "Fn", "Kundenstamm|KundNr|Fn\n\nAufruf-Code=25500", ui::MB_ICONINFORMATION},
        {1199, 0, "Fn", "Kundenstamm|KundNr|Fn\n\nAufruf-Code=25500", ui::MB_ICONINFORMATION},
        {604, 0, nullptr, "Nr. 604: Kundenstamm|KundNr|ScanParam\n\nAufruf-Code=25500", ui::MB_ICONEXCLAMATION},
        {604, 0, "Eigen", "Nr. 604: Kundenstamm|KundNr|Eigen\n\nAufruf-Code=25500", ui::MB_ICONEXCLAMATION},
        {1200, 0, "Fn", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Each message text is "%1|%2|%3", so the box shows the table title, the current index
        // name and the function name between bars. The prefix and icon come from the kind: error
        // and info boxes have no number prefix. Index 1 has no name and index 12 is past the
        // count, so both leave the middle part empty. A null function is shown empty, except for
        // 604, which shows "ScanParam" unless a name is given.
        base::LanguagePool_AddText(c.number, "%1|%2|%3");
        storage::Dict().currentIndex = c.currentIndex;
        if (c.box)
            boxes().Expect(c.box, ui::IDOK);
        // The call returns the box's answer. The silent kind 1200 shows no box and still returns
        // IDOK, so LastIcon is 0 for it.
        EXPECT_EQ(DB_Fehlermeldung(c.number, rec, c.function), ui::IDOK);
        EXPECT_EQ(LastIcon(), c.icon);
        boxes().Verify();
    }
}

TEST_F(DBErrorTest, WithoutAValidCurrentTableTheTableAndIndexAreEmpty)
{
    base::LanguagePool_AddText(700, "[%1][%2][%3]");
    // Table 1 is at the table count and is not defined. kRefusedCloseTable and kNoTable are the
    // markers. In all three cases the title and index parts are empty, while the function name
    // still appears.
    for (uint16_t current : {uint16_t(1), storage::kRefusedCloseTable, base::kNoTable}) {
        storage::Dict().DBI_AktTabelle = current;
        boxes().ExpectContaining("Nr. 700: [][][X]\n\nAufruf-Code=", ui::IDOK);
        DB_Fehlermeldung(700, CallCodeRec(), "X");
        boxes().Verify();
    }
}

TEST_F(DBErrorTest, TheTableCheckPassesADefinedCurrentTableSilently)
{
    kvtest::FakeServerLog log;
    storage::Dict().DBI_AktTabelle = 0;
    // With a defined current table the check returns true and writes no log entry.
    EXPECT_TRUE(DB_PruefeTabelle(120, 0, DB_GiveCode(12345)));
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DBErrorTest, TheTableCheckLogsAndShowsAnInvalidTable)
{
    AddTable("Zweite", "Zweite", {});
    // A zero name marks table 1 as given up, so it counts as invalid even though its number is
    // below the count.
    Tab(1).name = 0;  // given up
    const struct {
        uint16_t current;
        const char* reason;
    } cases[] = {
        {1, "a table without a name"},
        {2, "at the table count"},
        {storage::kRefusedCloseTable, "after a refused close"},
        {base::kNoTable, "no table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        kvtest::FakeServerLog log;
        storage::Dict().DBI_AktTabelle = c.current;
        const std::string nr = std::to_string(c.current);
        boxes().Expect("Tabellennummer bei Funktionsaufruf ungültig (2) - Aufruf: 155/12345->23456  Tabelle Nr: " + nr,
                       ui::IDOK);
        // DB_GiveCode2 chains the two codes, which shows up as "12345->23456" after the 155 that
        // is passed first. Each invalid case returns false, shows an information box, and puts the
        // current table number at the end of both texts.
        EXPECT_FALSE(DB_PruefeTabelle(155, 2, DB_GiveCode2(23456, DB_GiveCode(12345))));
        EXPECT_EQ(LastIcon(), ui::MB_ICONINFORMATION);
        boxes().Verify();
        // The check's entry, then the box's own copy in the log.
        ASSERT_EQ(log.entries.size(), 2u);
        EXPECT_EQ(log.entries[0].text, "Tabelle ungültig (1) - Aufruf: 155/12345->23456  Tabelle Nr: " + nr);
        EXPECT_EQ(log.entries[0].chain, DB_GiveCode2(23456, DB_GiveCode(12345)));
        EXPECT_NE(log.entries[1].text.find("ungültig (2)"), std::string::npos);
    }
}

}  // namespace
