/*
 * Checks the number-text helpers. These format integers, fixed-point and hex values into rotating
 * buffers, parse plain numbers, and handle MilliValue, which is int32 thousandths with reserved
 * not-available and not-applicable values. The file also covers enumeration item lookup and
 * tokenizers that move a cursor forward. Formatting returns pointers into rings of sixteen buffers
 * for each of slots 0..8. A text therefore stays valid until its slot has been used sixteen more
 * times, and widths and lengths are held to the 35-character buffer. The fixture puts ',' back as
 * the decimal character.
 */
#include "base/format/numtext.h"

#include <gtest/gtest.h>

#include <string>

#include "base/callcode/callcode.h"

namespace {

class NumberTextTest : public ::testing::Test {
protected:
    void TearDown() override { base::SetDecimalChar(','); }
};

TEST_F(NumberTextTest, SeventeenthTextReusesTheFirstBufferOfItsSlot)
{
    const char* first = IntToTextSlot(4, 1);
    // Each of the sixteen calls must return a different buffer; the seventeenth returns the first
    // again and overwrites "1".
    for (int i = 2; i <= 16; ++i)
        EXPECT_NE(IntToTextSlot(4, i), first);
    EXPECT_NE(IntToTextSlot(5, 99), first);  // other slots have their own rings
    EXPECT_STREQ(first, "1");
    EXPECT_EQ(IntToTextSlot(4, 17), first);
    EXPECT_STREQ(first, "17");
}

TEST_F(NumberTextTest, SlotsAbove8AreRefused)
{
    // Slots above 8 and negative slots yield an empty text or nullptr instead of a buffer.
    // CallCodeRec follows the same limit through its first constructor value.
    EXPECT_STREQ(IntToTextSlot(9, 5), "");
    EXPECT_STREQ(UInt64ToTextSlot(-1, 5), "");
    EXPECT_EQ(base::NextNumberTextBuffer(9), nullptr);
    const CallCodeRec bad(12, 0);
    EXPECT_STREQ(bad.NumberText(7), "");
    const CallCodeRec good(8, 0);
    EXPECT_STREQ(good.NumberText(4294967295u), "4294967295");
}

struct IntCase {
    const char* name;
    // The lambdas capture nothing, so each one converts to this plain function pointer.
    std::string (*make)();
    std::string text;
};

TEST_F(NumberTextTest, IntegerTexts)
{
    // The sign of the width picks the style. IntToTextZeroFilled fills with zeros only for a
    // negative width, with the sign inside it. IntToTextPadded puts blanks on the left for a
    // negative width and on the right for a positive one. UIntToTextWidth uses zeros for a
    // negative width and blanks for a positive one. UInt64ToText5Slot keeps the last five digits,
    // zero-filled. Texts longer than the width are not cut.
    const IntCase cases[] = {
        {"short0", [] { return std::string(ShortToText(0)); }, "0"},
        {"shortMin", [] { return std::string(ShortToText(-32768)); }, "-32768"},
        {"intMin", [] { return std::string(IntToText(INT32_MIN)); }, "-2147483648"},
        {"signedPlus", [] { return std::string(IntToTextSigned(5)); }, "+5"},
        {"signedMinus", [] { return std::string(IntToTextSigned(-5)); }, "-5"},
        {"signedZero", [] { return std::string(IntToTextSigned(0)); }, "0"},
        {"zeroFilled", [] { return std::string(IntToTextZeroFilled(-42, -5)); }, "-0042"},
        {"zeroFilledPositiveW", [] { return std::string(IntToTextZeroFilled(42, 5)); }, "42"},
        {"paddedLeft", [] { return std::string(IntToTextPadded(42, -5)); }, "   42"},
        {"paddedRight", [] { return std::string(IntToTextPadded(-42, 5)); }, "-42  "},
        {"paddedLonger", [] { return std::string(IntToTextPadded(123456, 3)); }, "123456"},
        {"min3a", [] { return std::string(IntToTextMin3(5)); }, "005"},
        {"min3b", [] { return std::string(IntToTextMin3(-5)); }, "-05"},
        {"min3c", [] { return std::string(IntToTextMin3(1234)); }, "1234"},
        {"uwidthZero", [] { return std::string(UIntToTextWidth(42, -5)); }, "00042"},
        {"uwidthBlank", [] { return std::string(UIntToTextWidth(42, 5)); }, "   42"},
        {"uwidthLonger", [] { return std::string(UIntToTextWidth(123456, -3)); }, "123456"},
        {"u64", [] { return std::string(UInt64ToText(18446744073709551615ull)); }, "18446744073709551615"},
        {"five7", [] { return std::string(UInt64ToText5Slot(0, 7)); }, "00007"},
        {"fiveLong", [] { return std::string(UInt64ToText5Slot(0, 123456)); }, "23456"},
        {"widthClamped", [] { return std::string(UIntToTextWidth(1, -30000)); }, std::string(34, '0') + "1"},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(c.make(), c.text) << c.name;
}

TEST_F(NumberTextTest, WidthsAreClampedToTheBuffer)
{
    // Any width beyond the buffer stops at 35 characters.
    EXPECT_EQ(std::string(IntToTextPadded(1, 32767)).size(), 35u);
    EXPECT_EQ(std::string(IntToTextZeroFilled(-1, -32768)).size(), 35u);
    EXPECT_EQ(std::string(MilliValue::FormatWidth(1, 0, 32767)).size(), 35u);
}

TEST_F(NumberTextTest, IntToTextAppendContinuesTheLastSlot0Text)
{
    const char* t = IntToText(12);
    // The append writes into the same slot-0 buffer that IntToText used last and returns that
    // pointer. GetLastNumberTextLength reports the length that has built up.
    EXPECT_EQ(IntToTextAppend(345), t);
    EXPECT_STREQ(t, "12345");
    EXPECT_EQ(base::GetLastNumberTextLength(0), 5);
    for (int i = 0; i < 5; ++i)
        IntToTextAppend(1234567890);
    // The five appends would add 50 digits, but writing stops at the buffer's 35 characters.
    EXPECT_EQ(std::string(t).size(), 35u);  // cut at the buffer's end
}

struct FixedCase {
    // v holds an integer with d implied decimals, and s is the minimum number of decimals to show.
    int32_t v;
    uint8_t d;
    uint8_t s;
    const char* text;
};

TEST_F(NumberTextTest, FixedToText)
{
    // Trailing zeros are trimmed from the decimals down to s, and the mark goes when none remain.
    // 1200 with d=2 gives "12,00", which becomes "12" for s=0 and "12,0" for s=1. When s is larger
    // than d, zeros are added: "123,4500".
    const FixedCase cases[] = {
        {-500, 3, 0, "-0,5"},
        {1200, 2, 0, "12"},
        {1200, 2, 2, "12,00"},
        {5, 3, 1, "0,005"},
        {7, 0, 2, "7"},
        {12345, 2, 2, "123,45"},
        {12345, 2, 4, "123,4500"},
        {1230, 2, 0, "12,3"},
        {1200, 2, 1, "12,0"},
        {1000, 2, 0, "10"},  // trailing zeros only come off the decimals
        {100, 2, 0, "1"},
        {-12345, 2, 0, "-123,45"},
        {INT32_MIN, 9, 0, "-2,147483648"},
    };
    for (const FixedCase& c : cases)
        EXPECT_STREQ(FixedToText(c.v, c.d, c.s), c.text) << c.v << " " << int(c.d) << " " << int(c.s);
    // A decimal count of 200 is held to the buffer's 35 characters.
    EXPECT_EQ(std::string(FixedToText(1, 200, 250)).size(), 35u);
    // With no decimal character, the digits run on without a mark.
    base::SetDecimalChar(0);
    EXPECT_STREQ(FixedToText(12345, 2, 2), "12345");
    base::SetDecimalChar('.');
    EXPECT_STREQ(FixedToText(12345, 2, 2), "123.45");
}

TEST_F(NumberTextTest, HexTexts)
{
    // Only the lowest count digits are kept, padded with zeros, so a count of 0 gives an empty
    // text.
    EXPECT_EQ(UIntToHexCString(0x1234ABCD, 4), "ABCD");
    EXPECT_EQ(UIntToHexCString(0xF, 10), "000000000F");
    EXPECT_EQ(UIntToHexCString(0xF, 0), "");
    // A non-hex character counts as digit 0 ("x1" gives 1). A single digit is read on its own, so
    // "F" gives 15.
    const std::pair<const char*, int> pairs[] = {{"FF", 255}, {"a0", 160}, {"0x", 0}, {"x1", 1}, {"F", 15}, {"", 0}};
    for (auto [text, value] : pairs)
        EXPECT_EQ(HexPairToInt(text), value) << text;
}

TEST_F(NumberTextTest, PlainParsers)
{
    // The digits may contain a blank ("1 234") and end at 'x'. A capital letter or a byte of 0x80
    // or above before the digits gives 0. Values saturate at the type's maximum.
    EXPECT_EQ(ParseUInt("nr. 1 234x5"), 1234u);
    EXPECT_EQ(ParseUInt("Nr. 1"), 0u);
    EXPECT_EQ(ParseUInt("abc 42"), 42u);
    EXPECT_EQ(ParseUInt("X42"), 0u);      // a capital before the digits
    EXPECT_EQ(ParseUInt("\xE4 42"), 0u);  // a byte of 0x80 and above ends the search
    EXPECT_EQ(ParseUInt("99999999999"), 4294967295u);
    EXPECT_EQ(ParseUInt64("x 18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(ParseUInt64("99999999999999999999999"), 18446744073709551615ull);
    // Here a blank ends the number, and '-' counts only when nothing stands between it and the
    // digits' start. "a-12" gives 12, and nullptr gives 0.
    EXPECT_EQ(ParseInt("-12 3"), -12);
    EXPECT_EQ(ParseInt("a-12"), 12);
    EXPECT_EQ(ParseInt("-99999999999"), INT32_MIN);
    EXPECT_EQ(ParseInt(nullptr), 0);
}

struct MilliFormatCase {
    int32_t m;
    int min;
    const char* plain;
    const char* ka;
};

TEST_F(NumberTextTest, MilliFormat)
{
    // Format drops trailing zeros down to min decimals. FormatKA prints not-available as "k.A.".
    // It has no text for not-applicable and prints it as the number -2147483,647.
    const MilliFormatCase cases[] = {
        {0, 0, "0", "0"},
        {-500, 0, "-0,5", "-0,5"},
        {12000, 0, "12", "12"},
        {12500, 0, "12,5", "12,5"},
        {12125, 0, "12,125", "12,125"},
        {12500, 3, "12,500", "12,500"},
        {12000, 1, "12,0", "12,0"},
        {-12050, 0, "-12,05", "-12,05"},
        {MilliValue::kNotAvailable, 0, "N.A.", "k.A."},
        {MilliValue::kNotApplicable, 0, "-", "-2147483,647"},
    };
    for (const MilliFormatCase& c : cases) {
        EXPECT_STREQ(MilliValue::Format(c.m, c.min), c.plain) << c.m;
        EXPECT_STREQ(MilliValue::FormatKA(c.m, c.min), c.ka) << c.m;
    }
}

struct MilliWidthCase {
    int32_t m;
    int16_t width;
    const char* text;
};

TEST_F(NumberTextTest, MilliFormatWidth)
{
    // For not-available, a width of at least 7 in absolute value selects the long text. A negative
    // width right-aligns the special texts with blanks but fills numbers with zeros, counting the
    // sign ("-001,5"). A short width cuts nothing.
    const MilliWidthCase cases[] = {
        {MilliValue::kNotAvailable, 6, "N.A.  "},
        {MilliValue::kNotAvailable, 8, "N.Aufw. "},
        {MilliValue::kNotAvailable, -7, "N.Aufw."},
        {MilliValue::kNotAvailable, -6, "  N.A."},
        {MilliValue::kNotApplicable, -3, "  -"},
        {12500, 6, "12,5  "},
        {12500, -6, "0012,5"},
        {-1500, -6, "-001,5"},
        {12500, 2, "12,5"},
    };
    for (const MilliWidthCase& c : cases)
        EXPECT_STREQ(MilliValue::FormatWidth(c.m, 0, c.width), c.text) << c.m << " " << c.width;
}

struct MilliParseCase {
    const char* text;
    int max;
    int32_t value;
};

TEST_F(NumberTextTest, MilliParse)
{
    // Digits past max are cut off ("1,2345" with 2 gives 1230). '.' acts as a decimal mark, a '-'
    // anywhere makes the value negative, and blanks inside are skipped. Out-of-range input
    // saturates at kMaxParsed or kMinParsed. m starts at 77 to show that "abc" writes 0.
    const MilliParseCase cases[] = {
        {"1,2345", 2, 1230},
        {"-1,5", 3, -1500},
        {"abc", 3, 0},
        {"1.234", 3, 1234},
        {"1,2345", 5, 1234},
        {"12", 3, 12000},
        {"1-2,5", 3, -12500},
        {"--3", 3, 3000},
        {"1,5", 0, 1000},
        {",007", 3, 7},
        {"1 2,3", 3, 12300},
        {"99999999999", 3, MilliValue::kMaxParsed},
        {"-99999999999999999999999", 3, MilliValue::kMinParsed},
        {"2147483,647", 3, 2147483647},
    };
    for (const MilliParseCase& c : cases) {
        int32_t m = 77;
        MilliValue::Parse(m, c.text, static_cast<uint8_t>(c.max));
        EXPECT_EQ(m, c.value) << c.text << " " << c.max;
    }
}

struct MilliParseKACase {
    const char* text;
    bool allowMinus;
    int32_t value;
};

TEST_F(NumberTextTest, MilliParseKA)
{
    // Empty text, 'k' or 'K' followed by no digits, text without digits, and a minus that is not
    // allowed all give kNotAvailable. Digits after the 'k' are read, as "k1" shows, and at most
    // three decimals are kept.
    const MilliParseKACase cases[] = {
        {"k.A.", true, MilliValue::kNotAvailable},
        {"K.", false, MilliValue::kNotAvailable},
        {"", true, MilliValue::kNotAvailable},
        {"abc", true, MilliValue::kNotAvailable},
        {"-2", false, MilliValue::kNotAvailable},
        {"-2", true, -2000},
        {"1,23456", false, 1234},
        {"1,5", false, 1500},
        {"k1", false, 1000},
        {"99999999999", false, MilliValue::kMaxParsed},
    };
    for (const MilliParseKACase& c : cases) {
        int32_t m = 77;
        MilliValue::ParseKA(m, c.text, c.allowMinus);
        EXPECT_EQ(m, c.value) << c.text;
    }
    int32_t m = 5;
    MilliValue::SetNA(m);
    EXPECT_EQ(m, MilliValue::kNotAvailable);
    MilliValue::SetInt(m, 65535);
    // SetInt multiplies by 1000, so 65535 becomes 65535000, which still fits in int32.
    EXPECT_EQ(m, 65535000);
    EXPECT_TRUE(MilliValue::DiffersFrom(m, 1));
    EXPECT_FALSE(MilliValue::IsZero(m));
}

TEST_F(NumberTextTest, EnumerationTexts)
{
    // A definition text is often a constant: it must not be written to.
    static const char kList[] = "Nein|Ja\xA6Vielleicht_doch";
    // Items are separated by '|' and also by the byte after "Ja", and '_' prints as a blank.
    // CountEnumItems reports 2 for this text, and the longest item, "Vielleicht doch", is 15
    // characters.
    base::SetCurrentEnumText(kList);
    uint16_t count = 0, longest = 0;
    CountEnumItems(count, longest);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(longest, 15);
    CStr200 out;
    const std::pair<uint16_t, const char*> items[] = {
        {0, "Nein"}, {1, "Ja"}, {2, "Vielleicht doch"}, {3, "###############"}, {60000, "###############"}};
    for (auto [n, text] : items) {
        GetEnumItemText(out, n);
        EXPECT_STREQ(out.GetText(), text) << n;
    }
    EXPECT_STREQ(kList, "Nein|Ja\xA6Vielleicht_doch");
    base::SetCurrentEnumText("");
    CountEnumItems(count, longest);
    EXPECT_EQ(count, 0);
    // With an empty definition the longest item counts as 1, so a missing item prints a single
    // '#'.
    EXPECT_EQ(longest, 1);
    GetEnumItemText(out, 1);
    EXPECT_STREQ(out.GetText(), "#");
    base::SetCurrentEnumText(nullptr);
}

TEST_F(NumberTextTest, TabAndSemicolonTokens)
{
    // Blanks around each token are trimmed. Two tabs in a row give an empty token, and so does
    // reading past the end.
    const char* cursor = "  a b \tc\t\t d ";
    CStr1000 out;
    const char* expected[] = {"a b", "c", "", "d", ""};
    for (const char* e : expected) {
        NextTabToken(out, cursor);
        EXPECT_STREQ(out.GetText(), e);
    }
    // An empty token lies between the two semicolons. After "y" the cursor stands just past the
    // following ';'.
    cursor = "x;; y ;z";
    NextSemicolonToken(out, cursor);
    EXPECT_STREQ(out.GetText(), "x");
    NextSemicolonToken(out, cursor);
    EXPECT_STREQ(out.GetText(), "");
    NextSemicolonToken(out, cursor);
    EXPECT_STREQ(out.GetText(), "y");
    EXPECT_STREQ(cursor, "z");
}

TEST_F(NumberTextTest, TokenLongerThanTheTextIsCutAndPassed)
{
    const std::string text = std::string(1500, 'a') + "\tb";
    const char* cursor = text.c_str();
    CStr1000 out;
    NextTabToken(out, cursor);
    // The token is cut at the buffer's 1000 characters, but the cursor still moves past all 1500
    // characters to the tab.
    EXPECT_EQ(out.Length(), 1000);
    NextTabToken(out, cursor);
    EXPECT_STREQ(out.GetText(), "b");
}

struct WordCase {
    const char* text;
    int32_t a;
    int32_t b;
    bool definition;
    const char* token;
    const char* rest;
};

TEST_F(NumberTextTest, WordAndDefinitionTokens)
{
    // A quoted word is one token without its quotes, and an unclosed quote reads to the end. Word
    // tokens replace '~' and '§' with a and b only outside quotes, and leave them when b is -1.
    // Definition tokens replace them inside quotes too, and drop them when a and b are -1.
    const WordCase cases[] = {
        {"  'a b' c", 0, 0, false, "a b", " c"},
        {"F~_§ x", 3, 12, false, "F3_12", " x"},
        {"F~_§ x", 0, -1, false, "F~_§", " x"},
        {"'~§' x", 3, 12, false, "~§", " x"},
        {"F~_§ x", 0, 5, true, "F0_5", " x"},
        {"F~_§ x", -1, -1, true, "F_", " x"},
        {"'~§' x", 3, 12, true, "312", " x"},
        {"'open", 0, 0, false, "open", ""},
        {"   ", 0, 0, false, "", ""},
    };
    for (const WordCase& c : cases) {
        const char* cursor = c.text;
        CStr200 out;
        const int len =
            c.definition ? NextDefinitionToken(out, cursor, c.a, c.b) : NextWordToken(out, cursor, c.a, c.b);
        EXPECT_STREQ(out.GetText(), c.token) << c.text;
        // The return value is the length of the token written.
        EXPECT_EQ(len, out.Length());
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

TEST_F(NumberTextTest, SmallHelpers)
{
    // A nonzero first argument picks the second value, and zero picks the third.
    EXPECT_EQ(ChooseShort(1, 2, 3), 2);
    EXPECT_EQ(ChooseInt(0, 2, 3), 3);
    EXPECT_EQ(MinShort(-2, 3), -2);
    EXPECT_EQ(MaxShort(-2, 3), 3);
    EXPECT_EQ(MinUShort(65535, 3), 3);
    EXPECT_EQ(MinUInt(4000000000u, 3), 3u);
    EXPECT_EQ(MaxUInt(4000000000u, 3), 4000000000u);
    EXPECT_FALSE(WantExitAfterBlockError());
}

}  // namespace
