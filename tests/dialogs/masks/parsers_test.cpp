// The digit parsers (saturating, never overflowing) and the lock-condition test.
#include <gtest/gtest.h>

#include <cstdint>

#include "dialogs/masks/services/parsers.h"

namespace {

// Each parser takes only the digits of its base, skips every other character, and stops at its
// type's maximum instead of wrapping, so text far longer than the type still gives the maximum.
TEST(MaskParsers, DigitsOfTheBaseOthersSkippedSaturatedAtTheLimit)
{
    struct Case {
        // All parsers are called through one uint64_t signature so results of every width compare
        // against one field.
        uint64_t (*parse)(const char*);
        const char* text;
        uint64_t want;
        const char* reason;
    };
// Wraps each parser in a captureless lambda that widens its result to uint64_t, so parsers with
// different return types fit the single function-pointer field; the macro is undefined right after
// the table.
#define KV_P(f) [](const char* t) -> uint64_t { return f(t); }
    const Case cases[] = {
        {KV_P(ParseDecByte), "", 0, "empty"},
        {KV_P(ParseDecByte), "3a00", 255, "300 clamped"},
        {KV_P(ParseDecByte), "2 5 5", 255, "blanks skipped"},
        {KV_P(ParseDecByte), "99999999999999999999999", 255, "far beyond every type"},
        {KV_P(ParseHexByte), "fF", 255, "both cases"},
        {KV_P(ParseHexByte), "100", 255, "clamped"},
        {KV_P(ParseHexByte), "0x1g", 1, "x and g are no hexadecimal digits: 0, 1"},
        {KV_P(ParseHexWord), "12345", 0xFFFF, "clamped"},
        {KV_P(ParseHexWord), "beef", 0xBEEF, "lower case"},
        {KV_P(ParseHexInt), "FFFFFFFF", 0xFFFFFFFF, "the largest"},
        {KV_P(ParseHexInt), "1FFFFFFFF", 0xFFFFFFFF, "one digit more saturates"},
        {KV_P(ParseDecShort), "65535", 65535, "the largest"},
        {KV_P(ParseDecShort), "70000", 65535, "saturates instead of keeping the low 16 bits"},
        {KV_P(ParseDecInt), "4294967295", 4294967295u, "the largest"},
        {KV_P(ParseDecInt), "4294967296", 4294967295u, "saturates"},
        {KV_P(ParseDecInt), "1.234.567", 1234567, "points skipped"},
        {KV_P(ParseDecInt64), "18446744073709551615", UINT64_MAX, "the largest"},
        {KV_P(ParseDecInt64), "18446744073709551616", UINT64_MAX, "saturates"},
        {KV_P(ParseDecInt64), "-12", 12, "the sign is no digit"},
    };
#undef KV_P
    // The reason and the input text are streamed on failure because the cases are not individually
    // traced.
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.text), c.want) << c.reason << ": '" << c.text << "'";
    // A null pointer parses like the empty string, to 0.
    EXPECT_EQ(ParseDecByte(nullptr), 0);
}

// ParseFixedPoint gives the value times 10^decimals as int32: "-1,5" with 2 decimals takes 1, pads
// the fraction 5 to 50, gives 150 and negates it to -150; the comma is the decimal mark, and a
// point is one only when it is the sole point and no comma follows.
TEST(MaskParsers, FixedPoint)
{
    struct Case {
        const char* text;
        uint8_t decimals;
        int32_t want;
        const char* reason;
    } cases[] = {
        {"-1,5", 2, -150, "sign and a fraction filled with zeros"},
        {"1,239", 2, 123, "fraction cut, not rounded"},
        {"1.234,56", 2, 123456, "a point before the comma is a thousands mark"},
        {"1.234.567", 0, 1234567, "several points: thousands marks"},
        {"12.5", 1, 125, "a single point is the decimal point"},
        {"--3", 0, 3, "each '-' toggles the sign"},
        {"", 2, 0, "empty"},
        {",5", 3, 500, "no integer part"},
        {"7", 3, 7000, "no fraction"},
        {"2147483647", 0, 2147483647, "the largest"},
        {"2147483648", 0, 2147483647, "saturates"},
        {"-2147483648", 0, INT32_MIN, "the smallest"},
        {"-99999999999", 0, INT32_MIN, "saturates below"},
        {"99999999", 2, 2147483647, "the scaled value saturates"},
        {"1,5", 12, 1500000000, "decimals above 9 count as 9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFixedPoint(c.text, c.decimals), c.want) << c.reason << ": '" << c.text << "'";
}

// Shows what TestLockCondition(mode, list, a, b, c) does: mode 0 holds for a equal to b, in b..c,
// or, with list, equal to b or c; mode 1 is its negation; mode 2 holds below b, or with list
// outside b..c; mode 3 holds above b, and when c is nonzero also below c, whatever list says.
TEST(MaskParsers, LockConditionByModeAndNumbers)
{
    struct Case {
        uint8_t mode;
        bool list;
        uint16_t b, c;
        const char* holds;  // the values of 0..25 for which the lock holds, as a mask of '1'
        const char* reason;
    } cases[] = {
        {0, false, 3, 0, "00010000000000000000000000", "equal"},
        {0, false, 3, 7, "00011111000000000000000000", "3..7"},
        {0, true, 3, 7, "00010001000000000000000000", "3 or 7"},
        {1, false, 3, 0, "11101111111111111111111111", "not 3"},
        {1, false, 3, 7, "11100000111111111111111111", "outside 3..7"},
        {1, true, 3, 7, "11101110111111111111111111", "neither 3 nor 7"},
        {2, false, 3, 0, "11100000000000000000000000", "below 3"},
        {2, true, 3, 7, "11100000111111111111111111", "below 3 or above 7"},
        {3, false, 10, 0, "00000000000111111111111111", "above 10"},
        {3, false, 10, 20, "00000000000111111111000000", "11..19"},
        {3, true, 10, 20, "00000000000111111111000000", "the list flag changes nothing"},
        {4, false, 0, 0, "00000000000000000000000000", "modes above 3 never hold"},
        {255, true, 3, 7, "00000000000000000000000000", "modes above 3 never hold"},
    };
    for (const Case& c : cases) {
        std::string got;
        // Builds one character per value of a, so position i of holds stands for a = i; 26 values
        // cover both bounds and a margin on each side.
        for (uint16_t a = 0; a < 26; ++a)
            got += TestLockCondition(c.mode, c.list, a, c.b, c.c) ? '1' : '0';
        EXPECT_EQ(got, c.holds) << c.reason;
    }
    // All three numbers are unsigned 16-bit: 65535 equals 65535, and 65535 is above 1 with no wrap
    // to a negative value.
    EXPECT_TRUE(TestLockCondition(0, false, 65535, 65535, 0)) << "unsigned 16-bit";
    EXPECT_TRUE(TestLockCondition(3, false, 65535, 1, 0));
}

}  // namespace
