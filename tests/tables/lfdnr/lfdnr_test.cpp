// Running numbers: a table of cases per kind (text numbers plain, with a
// prefix and after a template; 16-bit numbers per date, per year, per group
// byte and over the table; 8-bit; 32-bit per prefix and within a range),
// including the exact hit on the highest key, the letters after "999" and the
// end of the 8- and 16-bit numbers.
#include "tables/lfdnr/lfdnr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

// Every helper calls Use on the table before touching its record, and text_ holds the position of
// the trailing text field that OpenNumbered appends, so Number can write and check it.
class LfdNrTest : public WriteFixture {
protected:
    // Defines and opens a table of the fields with a trailing "Text A 6" field;
    // returns its number.
    uint16_t OpenNumbered(const char* name, std::initializer_list<const char*> fields)
    {
        // The list is copied into a vector so the "Text A 6" field can be added after the caller's
        // fields, which keeps the caller's fields at positions 0, 1 and so on.
        std::vector<const char*> all(fields);
        all.push_back("Text A 6");
        DB_Tabelle(name);
        for (const char* f : all)
            DB_Feld(f);
        const uint16_t nr = deftest::LastTableNr();
        // The buffer is kept in buffers_ rather than in a local, so the storage handed to DB_Open
        // lives on after this method returns; it is sized from the record length of the table just
        // defined.
        std::vector<uint8_t>& buffer = buffers_.emplace_back(dicttest::RecordLength(deftest::LastTable()), 0);
        EXPECT_EQ(DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0, 0, 0,
                          CallCodeRec(0)),
                  tables::kOpenDone);
        opened_.push_back(nr);
        Use(nr);
        // text_ is one less than FieldsOf of the new table, which is the appended text field;
        // Number writes "mine" there and checks it afterwards.
        text_ = int(storage::FieldsOf(Tab(nr)) - 1);
        return nr;
    }
    // Stores a record whose fields `set` fills.
    void Stored(uint16_t t, const std::function<void()>& set)
    {
        Use(t);
        // Zero runs before set, so fields that set leaves alone start empty and no value from an
        // earlier record leaks into the new one.
        Zero(t);
        set();
        // ASSERT_EQ in a void method returns at once when DB_Create does not give 1, so the test
        // never numbers against a table missing a record.
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }
    // Prepares the caller's record with `set` and "mine" in the text field, runs
    // the search and checks that the text field and the current table stayed.
    uint16_t Number(uint16_t t, const std::function<void()>& set, bool force = false)
    {
        Use(t);
        Zero(t);
        set();
        // "mine" in the text field is the witness: DB_SetLfdNr may change only the number field,
        // so the text must come back unchanged and the same table must still be current.
        Put(t, text_, "mine");
        const uint16_t r = DB_SetLfdNr(force, 1);
        EXPECT_EQ(Text(t, text_), "mine");
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, t);
        return r;
    }
    // PutU copies the first `bytes` bytes of v, which are its low bytes on a little-endian host: 2
    // bytes for the W fields, 4 for the U fields.
    static void PutU(uint16_t t, int k, uint32_t v, int bytes) { std::memcpy(At(t, k), &v, bytes); }
    static uint32_t GetU(uint16_t t, int k, int bytes)
    {
        // v starts at 0, so a 2-byte read leaves the upper two bytes zero and a stored 0xFFFF
        // compares equal to 0xFFFF.
        uint32_t v = 0;
        std::memcpy(&v, At(t, k), bytes);
        return v;
    }
    static void PutDate(uint16_t t, int k, const PackedDate& d) { std::memcpy(At(t, k), &d, sizeof d); }

    int text_ = 0;
};

// Each case stores the `stored` values, puts `start` into the number field, calls DB_SetLfdNr with
// `force`, and expects the field to read `expected`.
struct TextCase {
    std::vector<std::string> stored;
    std::string start;  // the number field before
    bool force;
    std::string expected;
};

TEST_F(LfdNrTest, PlainTextNumbers)
{
    // Stored values that are not four digits do not count, so {"0041", "12"} still gives "0042".
    // Only once "9999" is stored does the search fall back to the lowest free number from "0001".
    const std::vector<TextCase> cases = {
        {{}, "", false, "0001"},
        {{"0041"}, "", false, "0042"},
        {{"0041", "12"}, "0", false, "0042"},  // "12" has not four digits
        {{"9999"}, "", false, "0001"},
        {{"9998", "9999"}, "", false, "0001"},  // an exact hit on "9999" is the last entry: no second "9999"
        {{"0001", "0002", "0004", "9999"}, "", false, "0003"},  // then the lowest free one from 0001
        {{"0041"}, "0007", false, "0007"},                      // a number is left alone
        {{"0041"}, "0007", true, "0042"},                       // unless forced
    };
    // Each case opens a fresh table and ends with DB_Close, popping opened_ and emptying the
    // folder, so the next case's search sees no records from this one.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.expected + " from " + c.start);
        const uint16_t t = OpenNumbered("Beleg", {"Nr A 4 HI LFDNR"});
        for (const std::string& s : c.stored)
            Stored(t, [&] { Put(t, 0, s); });
        EXPECT_EQ(Number(
                      t, [&] { Put(t, 0, c.start); }, c.force),
                  1);
        EXPECT_EQ(Text(t, 0), c.expected);
        DB_Close(CallCodeRec(0));
        opened_.pop_back();
        EmptyFolder();
    }
}

TEST_F(LfdNrTest, ATextNumberShorterThanItsFieldGrowsByOnePlace)
{
    // The field holds 4 characters but NRLEN_2 gives 2-digit numbers. With "01" to "99" all
    // stored, the next number takes one more place: "001".
    const uint16_t t = OpenNumbered("Beleg", {"Nr A 4 HI LFDNR NRLEN_2"});
    for (int i = 1; i <= 99; ++i)
        Stored(t, [&] { Put(t, 0, std::string(i < 10 ? "0" : "").append(std::to_string(i))); });
    EXPECT_EQ(Number(t, [] {}), 1);
    EXPECT_EQ(Text(t, 0), "001");
}

struct PrefixCase {
    std::vector<std::pair<uint8_t, std::string>> stored;
    uint8_t prefix;
    uint16_t status;
    std::string expected;
};

TEST_F(LfdNrTest, TextNumbersPerPrefixGoOnWithLettersAfter999)
{
    // Numbers count per value of the prefix byte; records under other prefixes are ignored, so
    // prefix 1 with only {2, "005"} stored gets "001". After "999" come "A00", "A01", and so on.
    // At "Z99" the status is 0 and the field stays empty, as Zero left it.
    const std::vector<PrefixCase> cases = {
        {{{1, "041"}}, 1, 1, "042"},
        {{{1, "999"}}, 1, 1, "A00"},
        {{{1, "999"}, {1, "A00"}}, 1, 1, "A01"},  // past "A00", no duplicate
        {{{1, "A99"}}, 1, 1, "B00"},
        {{{2, "005"}}, 1, 1, "001"},
        {{{0, "500"}, {2, "005"}}, 1, 1, "001"},
        {{{1, "Z99"}}, 1, 0, ""},  // the end: reported, the field left as it was
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.expected);
        const uint16_t t = OpenNumbered("Beleg", {"Art Y HI", "Nr A 3 HI_2 LFDNR"});
        // The structured bindings are copied into init-captures because C++17 lambdas cannot
        // capture structured bindings directly.
        for (const auto& [p, s] : c.stored)
            Stored(t, [&, p = p, s = s] {
                *At(t, 0) = p;
                Put(t, 1, s);
            });
        EXPECT_EQ(Number(t, [&] { *At(t, 0) = c.prefix; }), c.status);
        // The prefix byte is part of the key the search uses and must come back unchanged.
        EXPECT_EQ(*At(t, 0), c.prefix);
        EXPECT_EQ(Text(t, 1), c.expected);
        DB_Close(CallCodeRec(0));
        opened_.pop_back();
        EmptyFolder();
    }
}

TEST_F(LfdNrTest, TemplateNumbersTakeTheLowestFreeNumberOfTheSteppedProbe)
{
    struct Case {
        const char* tmpl;
        int stored;  // numbers 1..stored exist
        std::string expected;
        std::string tmplAfter;
    };
    // With "R-**" in a 6-character field, 150 stored numbers give "R-0151", and the template then
    // reads "R-****". A template as long as the 4-character field gives up its letters: "0001" and
    // "****".
    const std::vector<Case> cases = {
        {"R-**", 0, "R-0001", "R-****"},
        {"R-**", 3, "R-0004", "R-****"},
        {"R-**", 150, "R-0151", "R-****"},
        {"AB**", 0, "0001", "****"},  // a template that fills the field gives up letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl + std::to_string(c.stored));
        // Only the "AB**" case starts with 'A'; it gets the 4-character field, and the "R-**"
        // cases get the 6-character one.
        const uint16_t t = OpenNumbered("Beleg", {c.tmpl[0] == 'A' ? "Nr A 4 HI LFDNR" : "Nr A 6 HI LFDNR"});
        std::strcpy(T(t).runningNumberTemplate, c.tmpl);
        for (int i = 1; i <= c.stored; ++i) {
            const std::string n = std::to_string(i);
            // The number is padded to four digits, so 7 becomes "R-0007", the form the template
            // produces.
            const std::string s = "R-" + std::string(4 - n.size(), '0') + n;
            Stored(t, [&] { Put(t, 0, s); });
        }
        EXPECT_EQ(Number(t, [] {}), 1);
        EXPECT_EQ(Text(t, 0), c.expected);
        EXPECT_STREQ(T(t).runningNumberTemplate, c.tmplAfter.c_str());
        DB_Close(CallCodeRec(0));
        opened_.pop_back();
        EmptyFolder();
    }
}

TEST_F(LfdNrTest, SixteenBitNumbersPerDateAndPerYear)
{
    const PackedDate d1(10, 3, 2024), d2(11, 3, 2024);
    struct Case {
        uint8_t mode;
        std::vector<std::pair<PackedDate, uint16_t>> stored;
        PackedDate date;
        uint16_t status;
        uint16_t expected;
    };
    // Mode 0 counts per day, mode 1 per year, and mode 2 over the whole table. For mode 1, a date
    // in 2023 gives 8, following the record of 30.12.2023 numbered 7; a date in 2024 gives 2,
    // following the 2024 record numbered 1.
    const std::vector<Case> cases = {
        {0, {{d1, 1}, {d1, 2}, {d2, 1}}, d1, 1, 3},
        {0, {{d1, 1}, {d2, 1}}, PackedDate(1, 1, 2025), 1, 1},
        {0, {{d1, 0xFFFF}}, d1, 0, 0},  // the end of the numbers of a day is reported
        {0, {{d1, 0xFFFE}, {d1, 0xFFFF}}, d1, 0, 0},
        {1, {{PackedDate(30, 12, 2023), 7}, {PackedDate(5, 1, 2024), 1}}, PackedDate(1, 6, 2024), 1, 2},
        {1, {{PackedDate(30, 12, 2023), 7}, {PackedDate(5, 1, 2024), 1}}, PackedDate(1, 1, 2025), 1, 1},
        {1, {{PackedDate(30, 12, 2023), 7}, {PackedDate(5, 1, 2024), 1}}, PackedDate(1, 2, 2023), 1, 8},
        {2, {{d1, 4}, {d2, 9}}, d1, 1, 10},  // the date is ignored: the last record counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.expected);
        const uint16_t t = OpenNumbered("Buchung", {"Datum D HI", "Nr W HI_2 LFDNR"});
        T(t).runningNumberDateMode = c.mode;
        for (const auto& [d, n] : c.stored)
            Stored(t, [&, d = d, n = n] {
                PutDate(t, 0, d);
                PutU(t, 1, n, 2);
            });
        EXPECT_EQ(Number(t, [&] { PutDate(t, 0, c.date); }), c.status);
        EXPECT_EQ(GetU(t, 1, 2), c.expected);
        // The date field is read back raw and must equal the date the caller put in.
        PackedDate after;
        std::memcpy(&after, At(t, 0), sizeof after);
        EXPECT_TRUE(PackedDate::Equal(after, c.date));
        DB_Close(CallCodeRec(0));
        opened_.pop_back();
        EmptyFolder();
    }
}

TEST_F(LfdNrTest, SixteenBitNumbersPerGroupByteAndOverTheTable)
{
    struct Case {
        bool grouped;
        std::vector<std::pair<uint8_t, uint16_t>> stored;
        uint8_t group;
        uint16_t status;
        uint16_t expected;
    };
    // Grouped, the search looks only at the caller's group byte: group 2 follows its own 9 with
    // 10, and the empty group 3 gets 1. Ungrouped, 1, 2 and 7 give 8, so gaps are not filled. A
    // stored 0xFFFF gives status 0 and leaves the field 0.
    const std::vector<Case> cases = {
        {true, {{1, 5}, {2, 9}}, 1, 1, 6},
        {true, {{1, 5}, {2, 9}}, 3, 1, 1},
        {true, {{1, 5}, {2, 9}}, 2, 1, 10},
        {true, {{255, 4}}, 255, 1, 5},  // the last group byte has no successor to seek
        {false, {}, 0, 1, 1},
        {false, {{0, 1}, {0, 2}, {0, 7}}, 0, 1, 8},
        {false, {{0, 0xFFFF}}, 0, 0, 0},  // no wrap to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grouped << " " << int(c.group) << " " << c.expected);
        const uint16_t t = c.grouped ? OpenNumbered("Gruppe", {"Grp Y HI", "Nr W HI_2 LFDNR"})
                                     : OpenNumbered("Zahl", {"Nr W HI LFDNR"});
        // The number field sits behind the group byte when there is one, and first otherwise.
        const int nr = c.grouped ? 1 : 0;
        for (const auto& [g, n] : c.stored)
            Stored(t, [&, g = g, n = n] {
                if (c.grouped)
                    *At(t, 0) = g;
                PutU(t, nr, n, 2);
            });
        EXPECT_EQ(Number(t,
                         [&] {
                             if (c.grouped)
                                 *At(t, 0) = c.group;
                         }),
                  c.status);
        EXPECT_EQ(GetU(t, nr, 2), c.expected);
        DB_Close(CallCodeRec(0));
        opened_.pop_back();
        EmptyFolder();
    }
}

TEST_F(LfdNrTest, EightBitNumbersStopAt255)
{
    const uint16_t t = OpenNumbered("Klein", {"Nr Y HI LFDNR"});
    // The lambda captures i by reference, which is sound because Stored calls it before the loop
    // moves on.
    for (int i = 1; i <= 3; ++i)
        Stored(t, [&] { *At(t, 0) = uint8_t(i); });
    EXPECT_EQ(Number(t, [] {}), 1);
    EXPECT_EQ(*At(t, 0), 4);
    EXPECT_EQ(Number(
                  t, [&] { *At(t, 0) = 9; }, true),
              1);
    // The field held 9, not 0, so even a forced call leaves it as it was and still gives status 1.
    EXPECT_EQ(*At(t, 0), 9);  // only a 0 is numbered, forced or not
    for (int i = 4; i <= 255; ++i)
        Stored(t, [&] { *At(t, 0) = uint8_t(i); });
    // With 1 to 255 all stored there is no 8-bit number left: status 0, and the field stays 0.
    EXPECT_EQ(Number(t, [] {}), 0);
    EXPECT_EQ(*At(t, 0), 0);
}

TEST_F(LfdNrTest, ThirtyTwoBitNumbersWithinARangeAndPerPrefix)
{
    struct Case {
        uint32_t start;
        uint32_t end;
        std::vector<uint32_t> stored;
        uint32_t expected;
    };
    // The range runs from start to end, with end 0 as no upper limit. A gap inside the range is
    // filled (1005 among 1000 to 1006), and values below start are ignored. With start and end
    // both 0, the result is the highest number plus one: 3 and 9 give 10. With end 20, the lowest
    // free number from 1 is taken: 3.
    const std::vector<Case> cases = {
        {1000, 0, {}, 1000},
        {1000, 0, {1000, 1001, 1002, 1003, 1004, 1006}, 1005},
        {1000, 0, {1000, 1001, 1002, 1003, 1004}, 1005},
        {1000, 0, {5}, 1000},
        {1000, 1004, {1000, 1001, 1002, 1003, 1004}, 1005},  // none free in the range: the next one
        {0, 0, {3, 9}, 10},
        {0, 0, {}, 1},
        {1, 0, {}, 1},
        {0, 20, {1, 2, 4, 30}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " " << c.expected);
        const uint16_t t = OpenNumbered("Gross", {"Nr U HI LFDNR"});
        T(t).runningNumberRange[0] = c.start;
        T(t).runningNumberRange[1] = c.end;
        for (uint32_t n : c.stored)
            Stored(t, [&] { PutU(t, 0, n, 4); });
        EXPECT_EQ(Number(t, [] {}), 1);
        EXPECT_EQ(GetU(t, 0, 4), c.expected);
        DB_Close(CallCodeRec(0));
        opened_.pop_back();
        EmptyFolder();
    }
    // In the prefixed table the numbered records are never stored, so each call sees only 5, 9 and
    // 7. Prefix 1 gets 6, prefix 255 gets 8, and prefixes 3 and 0, which have no records, get 1.
    const uint16_t t = OpenNumbered("Gross", {"Art Y HI", "Nr U HI_2 LFDNR"});
    for (const auto& [p, n] : std::vector<std::pair<uint8_t, uint32_t>>{{1, 5}, {2, 9}, {255, 7}})
        Stored(t, [&, p = p, n = n] {
            *At(t, 0) = p;
            PutU(t, 1, n, 4);
        });
    for (const auto& [p, n] : std::vector<std::pair<uint8_t, uint32_t>>{{1, 6}, {3, 1}, {0, 1}, {255, 8}}) {
        EXPECT_EQ(Number(t, [&, p = p] { *At(t, 0) = p; }), 1);
        EXPECT_EQ(GetU(t, 1, 4), n) << int(p);
    }
}

// g_procForce stays -1 until the procedure runs, so the checks can tell that it ran and with which
// force value.
int g_procForce = -1;
int32_t RunningNumberProc(int32_t force)
{
    g_procForce = force;
    return 1;
}

TEST_F(LfdNrTest, TheProcedureRunsFirstAndForceNumbersTheMainKeyWithoutAField)
{
    // The table has no LFDNR field; only the procedure and a forced call number it. Unforced, the
    // key stays 0 and the procedure sees 0; forced, the stored 41 is followed by 42 and the
    // procedure sees 1.
    const uint16_t t = OpenNumbered("Ohne", {"Nr U HI"});
    T(t).procs2.runningNumber = RunningNumberProc;
    Stored(t, [&] { PutU(t, 0, 41, 4); });
    EXPECT_EQ(Number(t, [] {}), 1);
    EXPECT_EQ(GetU(t, 0, 4), 0u);
    EXPECT_EQ(g_procForce, 0);
    EXPECT_EQ(Number(
                  t, [] {}, true),
              1);
    EXPECT_EQ(GetU(t, 0, 4), 42u);
    EXPECT_EQ(g_procForce, 1);
}

TEST_F(LfdNrTest, TheCallersTableAndIndexAreCurrentAfterwards)
{
    const uint16_t t = OpenNumbered("Beleg", {"Nr A 4 HI LFDNR", "Name A 6 SI_ByName_1"});
    const uint16_t other = Open("Andere", {"Nr A 4 HI"});
    // Use(other) makes the other table current, then the dictionary's current table and index are
    // set back to t and 1 by hand. DB_SetLfdNr must leave exactly those two as it found them,
    // whatever tables it switches to while searching.
    Use(t, 1);
    Zero(t);
    Use(other);
    storage::Dict().DBI_AktTabelle = t;
    storage::Dict().currentIndex = 1;
    EXPECT_EQ(DB_SetLfdNr(false, 1), 1);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, t);
    EXPECT_EQ(storage::Dict().currentIndex, 1);
    EXPECT_EQ(Text(t, 0), "0001");
}

TEST(LfdNrDigits, DigitsThenTheEnd)
{
    // The first n bytes must be digits, and after them, within the length, a zero byte must come.
    // "42\0x" passes, because what follows the zero is not looked at. "42x" fails on 'x', and "4a"
    // fails within its digits.
    EXPECT_TRUE(DB_NurZiffern("0042", 4, 4));
    EXPECT_TRUE(DB_NurZiffern("42\0x", 2, 4));
    EXPECT_FALSE(DB_NurZiffern("42x", 2, 4));
    EXPECT_FALSE(DB_NurZiffern("4a", 2, 2));
}

}  // namespace
