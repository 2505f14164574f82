/*
 * Checks FormatFieldValue and FormatFieldValue20000, which turn the raw bytes of one record field
 * into text. The layout is chosen by a one-byte type letter, and the output is shaped by a signed
 * width, a decimal count and a shown count. One shared table of cases drives both forms. The short
 * form writes into a 200-character buffer, replaces control characters and limits texts to the
 * width. The long form writes into 20000 characters and keeps control characters. SetUp registers
 * the two texts that boolean fields print. TearDown clears the language pool and resets the money
 * and double switches that some tests change.
 */
#include "base/format/fieldformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/format/decimal.h"
#include "base/format/money.h"
#include "base/format/numtext.h"
#include "base/language/language.h"

namespace {

class FieldFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 'B' cases print these pool texts: width 10 gives "Nein", and width 1 keeps only the
        // first letter, "J".
        base::LanguagePool_AddText(35, "Ja");
        base::LanguagePool_AddText(36, "Nein");
    }
    void TearDown() override
    {
        // The FixedAmountForm test leaves the thousands switch and decimal character changed, so
        // both money and double switches must be reset here.
        base::LanguagePool_Reset();
        base::ResetMoneySwitches();
        base::ResetDoubleSwitches();
    }
};

// The bytes of a value as they lie in a record.
template <typename T>
std::vector<uint8_t> ValueBytes(const T& v)
{
    // Copies the object representation in host byte order, which matches how the formatter reads
    // multi-byte fields.
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
std::vector<uint8_t> TextBytes(const char* s, size_t n)
{
    // Pads with zero bytes up to n. When the text is n or more characters long, it is cut to n
    // bytes with no terminator, which is the "A full, no NUL" case.
    std::vector<uint8_t> b(n, 0);
    std::memcpy(b.data(), s, std::min(n, std::strlen(s)));
    return b;
}

// A negative w right-aligns. For the number letters I, Y, N and L a negative w fills with zeros;
// for the other letters it pads with blanks.
struct FieldCase {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> data;
    int16_t w;
    uint16_t decimals;
    uint16_t shown;
    const char* text;
};

std::string Short(const FieldCase& c, const char* before = "")
{
    // The before text already sits in the buffer, so the alignment tests can see how padding
    // treats prior content.
    CStr200 out(before);
    FormatFieldValue(out, c.data.data(), static_cast<uint16_t>(c.data.size()), c.type, c.w, c.decimals, c.shown, 0);
    return out.GetText();
}
std::string Long(const FieldCase& c)
{
    // The 20000-character buffer is static, so it does not sit on the stack. It must therefore be
    // cleared on each call.
    static CStr20000 out;
    out.Clear();
    FormatFieldValue20000(out, c.data.data(), static_cast<uint16_t>(c.data.size()), c.type, c.w, c.decimals, c.shown);
    return out.GetText();
}

Money48 M48(int64_t v)
{
    Money48 m;
    m.Set(v);
    return m;
}

const std::vector<FieldCase>& Cases()
{
    // Some cases show easily missed rules. G prints zero as "0,--", but J prints "0,00". A count
    // byte of 200 in an S field still yields the three stored characters. A T field whose minute
    // byte is 0xFF prints nothing. A U field given only two bytes prints nothing. The letter 0xC4
    // prints a date, while 0xDC prints nothing.
    static const std::vector<FieldCase> cases = {
        {"A", 'A', TextBytes("Meier", 10), 0, 0, 0, "Meier"},
        {"A cut by width", 'A', TextBytes("Meier", 10), 3, 0, 0, "Mei"},
        {"A right", 'A', TextBytes("Meier", 10), -8, 0, 0, "   Meier"},
        {"A full, no NUL", 'A', TextBytes("ABCDE", 5), 0, 0, 0, "ABCDE"},
        {"A empty", 'A', TextBytes("", 4), 0, 0, 0, ""},
        {"M", 'M', TextBytes("Notiz", 8), 0, 0, 0, "Notiz"},
        {"B true short", 'B', {1}, 1, 0, 0, "J"},
        {"B false", 'B', {0}, 10, 0, 0, "Nein"},
        {"C", 'C', {'x'}, 0, 0, 0, "x"},
        {"C NUL", 'C', {0}, 0, 0, 0, ""},
        {"D short year", 'D', ValueBytes(PackedDate(5, 3, 2024)), 8, 0, 0, "05.03.24"},
        {"D width 0", 'D', ValueBytes(PackedDate(5, 3, 2024)), 0, 0, 0, "05.03.2024"},
        {"D width 10", 'D', ValueBytes(PackedDate(5, 3, 2024)), 10, 0, 0, "05.03.2024"},
        {"D empty", 'D', ValueBytes(PackedDate()), 0, 0, 0, ""},
        {"E", 'E', ValueBytes(PackedDate(5, 3, 2024)), -8, 0, 0, "05.03.24"},
        {"date umlaut", 0xC4, ValueBytes(PackedDate(5, 3, 2024)), 0, 0, 0, "05.03.2024"},
        {"F", 'F', {0xAB, 0x01, 0xFF}, 3, 0, 0, "AB01FF"},
        {"F wider than field", 'F', {0xAB, 0x01, 0xFF}, 6, 0, 0, "AB01FF"},
        {"G", 'G', ValueBytes(int32_t{123456}), 0, 0, 0, "1234,56"},
        {"G zero", 'G', ValueBytes(int32_t{0}), 0, 0, 0, "0,--"},
        {"G right", 'G', ValueBytes(int32_t{1234}), -8, 0, 0, "   12,34"},
        {"J zero", 'J', ValueBytes(int32_t{0}), 0, 0, 0, "0,00"},
        {"J", 'J', ValueBytes(int32_t{-123456}), 0, 0, 0, "-1234,56"},
        {"H", 'H', ValueBytes(uint64_t{18446744073709551615u}), 0, 0, 0, "18446744073709551615"},
        {"I", 'I', ValueBytes(int16_t{42}), 5, 0, 0, "42"},
        {"I zero-aligned", 'I', ValueBytes(int16_t{42}), -5, 0, 0, "00042"},
        {"I negative", 'I', ValueBytes(int16_t{-42}), -5, 0, 0, "-0042"},
        {"K", 'K', ValueBytes(int32_t{1500}), 0, 0, 0, "1,5"},
        {"K n.a.", 'K', ValueBytes(MilliValue::kNotAvailable), 0, 0, 0, "k.A."},
        {"V n.a. aligned", 'V', ValueBytes(MilliValue::kNotAvailable), -6, 0, 0, "  k.A."},
        {"L", 'L', ValueBytes(int32_t{12345}), 0, 2, 2, "123,45"},
        {"L zeros", 'L', ValueBytes(int32_t{-5}), -7, 2, 2, "-000,05"},
        {"N", 'N', ValueBytes(int32_t{12500}), -6, 0, 0, "0012,5"},
        {"N n.a.", 'N', ValueBytes(MilliValue::kNotAvailable), 0, 0, 0, "N.A."},
        {"N not applicable", 'N', ValueBytes(MilliValue::kNotApplicable), -3, 0, 0, "  -"},
        {"O decimals", 'O', ValueBytes(2.5), 10, 2, 0, "2,50"},
        {"O plain", 'O', ValueBytes(2.3456), 0, 0, 0, "2,35"},
        {"O NaN", 'O', ValueBytes(std::nan("")), 0, 0, 0, "NaN"},
        {"R right", 'R', ValueBytes(2.5), -10, 2, 0, "      2,50"},
        {"P", 'P', {39}, 0, 0, 0, "19.5"},
        {"Q", 'Q', ValueBytes(int16_t{725}), 0, 0, 0, "7,25"},
        {"Q one cent", 'Q', ValueBytes(int16_t{-32768}), 0, 0, 0, "0,01 \x80"},
        {"S", 'S', {3, 'a', 'b', 'c', 0}, 0, 0, 0, "abc"},
        {"S damaged count", 'S', {200, 'a', 'b', 'c'}, 0, 0, 0, "abc"},
        {"S empty", 'S', {0, 0, 0}, 0, 0, 0, ""},
        {"T", 'T', {8, 5}, 0, 0, 0, "08:05"},
        {"T empty", 'T', {0, 0xFF}, 0, 0, 0, ""},
        {"U", 'U', ValueBytes(uint32_t{4294967295u}), 0, 0, 0, "4294967295"},
        {"W", 'W', ValueBytes(uint16_t{65535}), 0, 0, 0, "65535"},
        {"X", 'X', ValueBytes(M48(1234500000)), 0, 0, 0, "12345,--"},
        {"X width", 'X', ValueBytes(M48(100000)), -6, 0, 0, "  1,--"},
        {"Y", 'Y', {255}, 0, 0, 0, "255"},
        {"Y zero-aligned", 'Y', {7}, -3, 0, 0, "007"},
        {"Z", 'Z', {13, 5, 9}, 0, 0, 0, "13:05"},
        {"Z unknown", 'Z', {0, 0, 0xFE}, 0, 0, 0, "??:??"},
        {"U field too short", 'U', {1, 2}, 0, 0, 0, ""},
        {"U-umlaut", 0xDC, {1, 2, 3, 4}, 0, 0, 0, ""},
        {"unknown letter, right-aligned", '!', {1, 2, 3, 4}, -4, 0, 0, "    "},
    };
    return cases;
}

TEST_F(FieldFormatTest, EveryTypeLetterShortForm)
{
    for (const FieldCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Short(c), c.text);
    }
}

TEST_F(FieldFormatTest, LongFormAgreesExceptForControlCharacters)
{
    for (const FieldCase& c : Cases()) {
        // Cases with a width for 'A' are skipped because the long form ignores the width.
        if (c.type == 'A' && c.w != 0)
            continue;  // the long form has no width limit for texts
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Long(c), c.text);
    }
    // The empty expected text is unused here; the expectations below show that the short form
    // replaces the tab with '?' and the long form keeps it.
    const FieldCase tab{"tab", 'A', TextBytes("a\tb", 6), 0, 0, 0, ""};
    EXPECT_EQ(Short(tab), "a?b");
    EXPECT_EQ(Long(tab), "a\tb");
}

TEST_F(FieldFormatTest, RightAlignmentCountsWhatTheTextHeldBefore)
{
    const FieldCase meier{"A", 'A', TextBytes("Meier", 10), -8, 0, 0, ""};
    // Blank padding counts the whole buffer. "X: " plus "Meier" already fills 8 characters, so
    // nothing is added, while "X" plus 2 blanks plus "Meier" makes 8.
    EXPECT_EQ(Short(meier, "X: "), "X: Meier");
    EXPECT_EQ(Short(meier, "X"), "X  Meier");
    const FieldCase number{"I", 'I', ValueBytes(int16_t{42}), -5, 0, 0, ""};
    EXPECT_EQ(Short(number, "X: "), "X: 00042");  // zero fill counts only its own text
}

TEST_F(FieldFormatTest, UnknownLettersAppendNothingButAreStillAligned)
{
    // A list column of such a field keeps its width: blanks up to |w| for the
    // whole text, as for every letter that is not zero-aligned.
    const uint8_t letters[] = {0xDC, 0x00, 'a', 0xFF};
    for (uint8_t type : letters) {
        SCOPED_TRACE(static_cast<int>(type));
        const FieldCase c{"unknown", type, {1, 2, 3, 4}, -192, 0, 0, ""};
        // 3 prefix characters plus 189 blanks make the 192 asked for by w. A positive width adds
        // nothing.
        EXPECT_EQ(Short(c, "XYZ"), "XYZ" + std::string(189, ' '));
        const FieldCase plain{"unknown", type, {1, 2, 3, 4}, 8, 0, 0, ""};
        EXPECT_EQ(Short(plain, "XYZ"), "XYZ");
    }
}

TEST_F(FieldFormatTest, FixedAmountFormRestoresTheSwitches)
{
    base::SetThousandsSwitch(1);
    base::SetDecimalChar('.');
    const FieldCase j{"J", 'J', ValueBytes(int32_t{123456}), 0, 0, 0, ""};
    const FieldCase g{"G", 'G', ValueBytes(int32_t{123456}), 0, 0, 0, ""};
    // J ignores the thousands switch and the '.' decimal character, and restores them afterwards.
    // G follows them, so '.' serves as both the thousands mark and the decimal mark in "1.234.56".
    EXPECT_EQ(Short(j), "1234,56");
    EXPECT_EQ(Long(j), "1234,56");
    EXPECT_EQ(Short(g), "1.234.56");
    EXPECT_EQ(base::GetDecimalChar(), '.');
    EXPECT_EQ(base::GetThousandsSwitch(), 1);
    EXPECT_EQ(base::GetZeroCentsSwitch(), 0);
}

TEST_F(FieldFormatTest, TextsStopAtTheFieldLengthAndTheCapacity)
{
    // A full text field followed by other bytes in memory.
    const char record[] = "ABCDEFGH";
    CStr200 out;
    // A length of 3 stops reading after "ABC" even though more bytes follow in memory.
    FormatFieldValue(out, record, 3, 'A', 0, 0, 0, 0);
    EXPECT_STREQ(out.GetText(), "ABC");
    const std::vector<uint8_t> text(300, 'x');
    out.Clear();
    FormatFieldValue(out, text.data(), 300, 'A', 0, 0, 0, 0);
    // The 300-byte text is cut at the short buffer's 200 characters. The long form keeps all 300,
    // and a length of 0 gives an empty text.
    EXPECT_EQ(out.Length(), 200);
    static CStr20000 longOut;
    longOut.Clear();
    FormatFieldValue20000(longOut, text.data(), 300, 'M', 0, 0, 0);
    EXPECT_EQ(longOut.Length(), 300);
    longOut.Clear();
    FormatFieldValue20000(longOut, text.data(), 0, 'M', 0, 0, 0);
    EXPECT_EQ(longOut.Length(), 0);
}

TEST_F(FieldFormatTest, ValueSizes)
{
    // The size of X matches the six bytes of a Money48, and the size of 0xC4 matches a four-byte
    // date. Text letters and unknown letters report 0.
    EXPECT_EQ(base::FieldValueSize('X'), 6);
    EXPECT_EQ(base::FieldValueSize('Z'), 3);
    EXPECT_EQ(base::FieldValueSize(0xC4), 4);
    EXPECT_EQ(base::FieldValueSize(0xDC), 4);  // 'Ü': one size for every place that asks
    EXPECT_EQ(base::FieldValueSize('A'), 0);
    EXPECT_EQ(base::FieldValueSize('?'), 0);
}

}  // namespace
