// The record checks: tidying and checking by field type as one table of cases,
// the date rules with a fixed clock, the change marks and the flag-byte rule.
#include "tables/check/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/language/language.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "ui/boxes/message_box.h"

namespace {

// Each test starts with the open-table state reset and today pinned to 15.6.2024, so the date
// rules give the same limits every run. The language texts are registered with numbered
// placeholders, so an expected box text can be written as a fixed string.
class CheckTest : public dicttest::CatalogueFixture {
protected:
    CheckTest()
    {
        tables::ResetOpenState();
        base::SetTodayOverride(PackedDate(15, 6, 2024));
        // Texts 28, 29, 31 and 32 become "T28 %1/%2" and so on. With the table title and field
        // name filled in, an empty obligatory text field shows "T28 Pruefung/T".
        for (int n : {28, 29, 31, 32})
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).append(" %1/%2").c_str());
        // Texts 30 and 816 take a third value. In the date-rule boxes the second is the month
        // count, as in "T30 Pruefung/6/".
        base::LanguagePool_AddText(30, "T30 %1/%2/%3");
        base::LanguagePool_AddText(816, "T816 %1/%2/%3");
        base::LanguagePool_AddText(1034, "T1034");
        base::LanguagePool_AddText(1035, "T1035");
    }
    ~CheckTest() override
    {
        // The today override and the flag-rule switch are global, so they are put back here for
        // the tests that follow.
        base::SetTodayOverride(PackedDate());
        DB_SatzFlagRegelAn() = 0;
    }

    // A table "Pruef" (title "Pruefung") of the given fields whose record buffer
    // is `record_`; it becomes the current table.
    void Define(std::initializer_list<const char*> fields)
    {
        DB_Tabelle("MemVarPruef", "Pruefung");
        for (const char* f : fields)
            DB_Feld(f);
        // The fixture owns the buffer. Pointing the table's recordBuffer at it lets At() read and
        // write the very bytes the checks look at.
        record_.assign(dicttest::RecordLength(deftest::LastTable()) + 1, 0);
        deftest::LastTable().recordBuffer = record_.data();
        // Making the new table current matters for the calls that take no table number, such as
        // DB_SatzFlagPruefen and DB_ExpFlagFelder.
        storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    }
    // Field k counted from the table's first field, located by its offset in record_.
    uint8_t* At(int k) { return record_.data() + Feld(deftest::LastTable().firstField + k).offset; }
    // memcpy reads and writes the date without assuming the field's offset is aligned for
    // PackedDate.
    void PutDate(int k, const PackedDate& d) { std::memcpy(At(k), &d, sizeof d); }
    PackedDate GetDate(int k)
    {
        PackedDate d;
        std::memcpy(&d, At(k), sizeof d);
        return d;
    }

    std::vector<uint8_t> record_;
};

struct TidyCase {
    const char* field;
    std::vector<uint8_t> input;     // the field's bytes before
    std::vector<uint8_t> expected;  // after the check
    bool passes;
    const char* message;  // the box, or null
};

std::vector<uint8_t> BytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(CheckTest, TidyAndCheckByFieldType)
{
    // In "T S 19" (20 bytes) the length byte 200 is first limited to 19, then the 14 trailing
    // blanks are cut, leaving 5 for "Hallo". In "T S 5" the length 4 ends at the zero after "ab",
    // giving 2, and every byte past it becomes zero.
    const std::vector<TidyCase> cases = {
        // A text ends at its first zero byte; blanks before it are cut.
        {"T A 10", BytesOf(std::string("AB  \0xyzw\x01", 10)), BytesOf(std::string("AB\0\0\0\0\0\0\0\0", 10)), true,
         nullptr},
        {"T M 6", BytesOf(std::string("x y   ", 6)), BytesOf(std::string("x y\0\0\0", 6)), true, nullptr},
        {"T A 6 OBLIG", BytesOf(std::string("      ", 6)), BytesOf(std::string(6, '\0')), false, "T28 Pruefung/T"},
        // A first zero byte empties the field whatever follows.
        {"T A 6 OBLIG", BytesOf(std::string("\0ABC  ", 6)), BytesOf(std::string(6, '\0')), false, "T28 Pruefung/T"},
        {"T A 6 OBLIG NOCLEAN", BytesOf(std::string("      ", 6)), BytesOf(std::string("      ", 6)), true, nullptr},
        // A length byte beyond the field is limited first, then blanks and zeros cut.
        {"T S 19", BytesOf(std::string("\xC8Hallo", 6) + std::string(14, ' ')),
         BytesOf(std::string("\x05Hallo", 6) + std::string(14, '\0')), true, nullptr},
        {"T S 5",
         BytesOf(std::string("\x04"
                             "ab\0 \x07",
                             6)),
         BytesOf(std::string("\x02"
                             "ab\0\0\0",
                             6)),
         true, nullptr},
        {"T S 5 OBLIG", BytesOf(std::string("\x03   \0\0", 6)), BytesOf(std::string(6, '\0')), false, "T28 Pruefung/T"},
        {"T U OBLIG", {0, 0, 0, 0}, {0, 0, 0, 0}, false, "T31 Pruefung/T"},
        {"T Y OBLIG", {0}, {0}, false, "T31 Pruefung/T"},
        {"T W OBLIG", {5, 0}, {5, 0}, true, nullptr},
        {"T D OBLIG", {0, 0, 0, 0}, {0, 0, 0, 0}, false, "T29 Pruefung/T"},
        // Other types are neither tidied nor checked.
        {"T F 4 OBLIG", BytesOf(std::string("a  \0", 4)), BytesOf(std::string("a  \0", 4)), true, nullptr},
    };
    // Each case defines a fresh one-field table and releases it at the end of the loop, so every
    // Define finds its field at firstField again. Verify after each case ties a missing or
    // unexpected box to the traced field spec.
    for (const TidyCase& c : cases) {
        SCOPED_TRACE(c.field);
        Define({c.field});
        // The input must match the length the spec produced, e.g. 20 for "T S 19" (length byte
        // plus 19) or 4 for a D field.
        ASSERT_EQ(c.input.size(), Feld(deftest::LastTable().firstField).length);
        std::memcpy(At(0), c.input.data(), c.input.size());
        if (c.message)
            boxes_.ExpectContaining(c.message, ui::IDOK);
        // None of the cases asks for key fields only, a previous record, a message text or the
        // running-number date. The result depends only on the field's type and flags.
        EXPECT_EQ(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false), c.passes);
        // The bytes are compared also when the check fails, which shows the tidying happens before
        // the refusal.
        EXPECT_EQ(std::vector<uint8_t>(At(0), At(0) + c.input.size()), c.expected);
        boxes_.Verify();
        storage::ReleaseLastTableEntry();
    }
}

TEST_F(CheckTest, AMessageGoesIntoTheCallersTextInsteadOfABox)
{
    Define({"Nr A 4 OBLIG", "Name A 6 OBLIG"});
    // The text starts non-empty to show that the message replaces it.
    CStr1000 text("old");
    // No box is scripted here, so a box shown instead of writing the text would count as
    // unexpected.
    EXPECT_FALSE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, &text, false));
    EXPECT_STREQ(text.GetText(), "T28 Pruefung/Name");  // the last failing field's message replaces the text
}

TEST_F(CheckTest, KeyFieldsOnlySkipsTheOtherFields)
{
    Define({"Nr A 4 HI", "Name A 6 OBLIG"});
    // The key field is still tidied, with the blank cut and the bytes after its zero cleared. The
    // empty obligatory Name is not checked, so the call passes without a box.
    std::memcpy(At(0), "1 \0x", 4);
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, true, nullptr, nullptr, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(At(0)), 4), std::string("1\0\0\0", 4));
}

TEST_F(CheckTest, TheDateRuleRefusesADateOlderThanItsMonthsUnlessAPreviousRecordIsGiven)
{
    Define({"Datum D RSIZE_6"});
    // Today is 15.6.2024 and RSIZE_6 gives six months, so the limit is 15.12.2023 and 15.6.2023 is
    // refused.
    PutDate(0, PackedDate(15, 6, 2023));
    boxes_.ExpectContaining("T30 Pruefung/6/", ui::IDOK);
    EXPECT_FALSE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false));
    boxes_.Verify();
    // A copy of the record itself serves as the previous record. Given one, the same old date
    // passes without a box.
    const std::vector<uint8_t> previous = record_;
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, previous.data(), nullptr, false));
    // The limit is the same day six months ago: that day passes, the day before not.
    PutDate(0, PackedDate(15, 12, 2023));
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false));
    PutDate(0, PackedDate(14, 12, 2023));
    boxes_.ExpectContaining("T30 Pruefung/6/", ui::IDOK);
    EXPECT_FALSE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false));
    boxes_.Verify();
    // ROFFS_ is the high byte of the rule value: 256 + 6 months.
    storage::ReleaseLastTableEntry();
    // With the extra 256 months the limit moves far enough back that 15.6.2023 now passes.
    Define({"Datum D RSIZE_6 ROFFS_1"});
    PutDate(0, PackedDate(15, 6, 2023));
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false));
}

TEST_F(CheckTest, TheRunningNumberDateMustNotBeEmptyWhenTheCallerAsks)
{
    Define({"Nr A 4", "Datum D"});
    // runningNumberField holds an absolute field number, here that of Datum, the second field.
    deftest::LastTable().runningNumberField = int32_t(deftest::LastTable().firstField + 1);
    // Without the last argument, an empty running-number date passes.
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false));
    boxes_.ExpectContaining("T29 Pruefung/Datum", ui::IDOK);
    EXPECT_FALSE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, true));
}

TEST_F(CheckTest, AChangeDateGetsTodayOnlyWithStampSwitchZero)
{
    Define({"Nr A 4", "Geaendert \xC4"});
    PutDate(1, PackedDate(1, 1, 2020));
    // With the second argument 1 the stored date stays. With 0 the check writes the pinned today.
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, nullptr, nullptr, false));
    EXPECT_TRUE(PackedDate::Equal(GetDate(1), PackedDate(1, 1, 2020)));
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 0, 0, false, nullptr, nullptr, false));
    EXPECT_TRUE(PackedDate::Equal(GetDate(1), PackedDate(15, 6, 2024)));
}

TEST_F(CheckTest, ChangeMarksFollowTheBytesOfThePreviousRecord)
{
    Define({"Nr A 4", "Name A 6", "Ort A 6 NOCLEAN"});
    TabDef& t = deftest::LastTable();
    // One stamp per field of the three-field table. fieldStamps is reset at the end of the test
    // because the array lives on the stack.
    PackedDate stamps[3];
    t.stampMode = 1;
    t.fieldStamps = stamps;
    std::memcpy(At(0), "12", 2);
    std::memcpy(At(1), "Anna", 4);
    // The previous record holds Nr "12" and Name "Anna". The current one then changes Name to
    // "Berta" and Ort to "X".
    const std::vector<uint8_t> previous = record_;
    std::memcpy(At(1), "Berta", 5);
    std::memcpy(At(2), "X", 1);
    Feld(t.firstField).flags2 |= storage::kFeldFlag2_Changed;  // an old mark is cleared
    // Nr is unchanged, so its old mark goes. Name differs from the previous record and gets
    // marked.
    EXPECT_TRUE(DB_SatzPruefung(deftest::LastTableNr(), 1, 0, false, previous.data(), nullptr, false));
    EXPECT_EQ(Feld(t.firstField).flags2 & storage::kFeldFlag2_Changed, 0u);
    EXPECT_NE(Feld(t.firstField + 1).flags2 & storage::kFeldFlag2_Changed, 0u);
    EXPECT_EQ(Feld(t.firstField + 2).flags2 & storage::kFeldFlag2_Changed, 0u);  // NOCLEAN fields are not looked at
    t.fieldStamps = nullptr;
}

TEST_F(CheckTest, TheDeleteDateRuleTakesTheFirstRuledDate)
{
    Define({"Nr A 4", "Von D", "Datum D RSIZE_6", "Bis E RSIZE_1"});
    PutDate(2, PackedDate(1, 7, 2024));
    PutDate(3, PackedDate(1, 1, 2000));  // only the first ruled date decides
    // Datum is the first field with a rule (Von has none), and 1.7.2024 lies after today, so the
    // rule passes.
    EXPECT_TRUE(DB_DatumRegelPruefen(deftest::LastTableNr(), 0));
    // 1.12.2023 lies before 15.12.2023, six months before the pinned today, so the rule refuses it
    // with text 816.
    PutDate(2, PackedDate(1, 12, 2023));
    boxes_.ExpectContaining("T816 Pruefung/6/", ui::IDOK);
    EXPECT_FALSE(DB_DatumRegelPruefen(deftest::LastTableNr(), 0));
}

// The validation procedure records the value it was called with and returns whatever the test set
// beforehand.
int32_t g_validationAnswer = 1;
int32_t g_validationValue = -1;
int32_t Validation(void*, uint16_t, int32_t value)
{
    g_validationValue = value;
    return g_validationAnswer;
}

TEST_F(CheckTest, TheFlagRuleAsksOnlyWhenSwitchedOn)
{
    uint8_t flag = 1;
    // While the rule is off, the result is 1 and the flag is left alone whatever the second
    // argument.
    EXPECT_EQ(DB_SatzFlagRegel(flag, false), 1);
    EXPECT_EQ(DB_SatzFlagRegel(flag, true), 1);
    EXPECT_EQ(flag, 1);
    DB_SatzFlagRegelAn() = 1;
    // Switched on, 0 means refused and 2 means the flag was changed. With the second argument true
    // no box is shown: a set flag is refused and a clear one is set.
    EXPECT_EQ(DB_SatzFlagRegel(flag, true), 0);  // set stays set: refused
    flag = 0;
    EXPECT_EQ(DB_SatzFlagRegel(flag, true), 2);
    EXPECT_EQ(flag, 1);
    // With false, a set flag brings box 1034: No keeps it (0) and Yes clears it (2). A clear flag
    // brings box 1035 and is set (2).
    boxes_.ExpectContaining("T1034", ui::IDNO);
    EXPECT_EQ(DB_SatzFlagRegel(flag, false), 0);
    EXPECT_EQ(flag, 1);
    boxes_.ExpectContaining("T1034", ui::IDYES);
    EXPECT_EQ(DB_SatzFlagRegel(flag, false), 2);
    EXPECT_EQ(flag, 0);
    boxes_.ExpectContaining("T1035", ui::IDOK);
    EXPECT_EQ(DB_SatzFlagRegel(flag, false), 2);
    EXPECT_EQ(flag, 1);
}

TEST_F(CheckTest, ValidationRunsTheProcedureThenTheFlagRule)
{
    // F3 and F4 are fields 2 and 3. The test shows the walk stops at an export flag that holds 0
    // and otherwise applies the rule to the next one.
    Define({"Nr A 4", "Name A 4", "F3 Y EXPFLAG3", "F4 Y EXPFLAG4"});
    deftest::LastTable().procs1.validation = Validation;
    g_validationAnswer = 0;
    // The procedure receives the value passed in, and its answer 0 is returned without reaching
    // the flag rule.
    EXPECT_EQ(DB_SatzFlagPruefen(7), 0);
    EXPECT_EQ(g_validationValue, 7);
    g_validationAnswer = 1;
    // The procedure's 1 comes back unchanged while the flag rule is off.
    EXPECT_EQ(DB_SatzFlagPruefen(1), 1);  // rule off
    DB_SatzFlagRegelAn() = 1;
    EXPECT_EQ(DB_SatzFlagPruefen(1), 1);  // EXPFLAG3 holds 0: the walk ends
    *At(2) = 1;
    EXPECT_EQ(DB_SatzFlagPruefen(1), 2);  // EXPFLAG4 set
    EXPECT_EQ(*At(3), 1);
    EXPECT_EQ(DB_SatzFlagPruefen(1), 0);  // and set again: refused
}

TEST_F(CheckTest, ExportFieldsOfTheCurrentRecord)
{
    // r.flags is indexed by export-flag number minus one. The key is Nr at field 0 and the change
    // date is field 3.
    Define({"Nr A 6 HI", "Name A 6", "Kopie A 6 EXPFLAG1", "Geaendert \xC4", "F2 Y EXPFLAG2", "F8 Y EXPFLAG8",
            "F3 Y EXPFLAG3"});
    DB_ExpFlagFelderRec r;
    DB_ExpFlagFelder(r);
    EXPECT_EQ(r.key, At(0));
    EXPECT_EQ(r.keyLength, 6u);
    // This table has no branch field and branch stays null.
    EXPECT_EQ(r.branch, nullptr);
    EXPECT_EQ(r.flags[0], At(2));
    EXPECT_EQ(r.changeDate, At(3));
    EXPECT_EQ(r.flags[1], At(4));
    EXPECT_EQ(r.flags[7], At(5));
    EXPECT_EQ(r.flags[2], nullptr);  // the walk stops at EXPFLAG8
}

}  // namespace
