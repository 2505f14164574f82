/*
 * Checks the money formatter in two forms. One is int32_t amounts in cents, handled by
 * AppendCents, CentsToText and ParseCents. The other is Money48, a six-byte little-endian signed
 * amount counted in thousandths of a cent, so kMin is -2^47. Both text forms depend on global
 * switches for thousands marks, zero cents and the decimal character, and the fixture resets these
 * after every test. CentsToText returns pointers into a ring of four buffers, so each text is
 * overwritten by the fourth call after it.
 */
#include "base/format/money.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/format/numtext.h"

namespace {

class MoneyTest : public ::testing::Test {
protected:
    void TearDown() override { base::ResetMoneySwitches(); }
};

std::string Cents(int32_t c)
{
    CStr200 out;
    AppendCents(out, c);
    return out.GetText();
}

Money48 M(int64_t v)
{
    Money48 m;
    // Set refuses values outside 48 bits, and EXPECT_TRUE turns such a refusal into a test
    // failure.
    EXPECT_TRUE(m.Set(v));
    return m;
}

TEST_F(MoneyTest, CentTexts)
{
    // Zero cents print as ",--" until the zero-cents switch is set. INT32_MIN prints without
    // overflow as "-21.474.836,48".
    EXPECT_EQ(Cents(0), "0,--");
    EXPECT_EQ(Cents(-5), "-0,05");
    EXPECT_EQ(Cents(1234), "12,34");
    EXPECT_EQ(Cents(123456789), "1234567,89");
    base::SetThousandsSwitch(1);
    const struct {
        int32_t cents;
        const char* text;
    } cases[] = {
        {123456789, "1.234.567,89"},   {100000, "1.000,--"},          {99999, "999,99"},
        {-100000000, "-1.000.000,--"}, {INT32_MIN, "-21.474.836,48"}, {INT32_MAX, "21.474.836,47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Cents(c.cents), c.text);
        EXPECT_STREQ(CentsToText(c.cents), c.text);
    }
    base::SetZeroCentsSwitch(1);
    EXPECT_EQ(Cents(1200), "12,00");
    EXPECT_EQ(Cents(120000), "1.200,00");
    base::SetDecimalChar(0);
    // 123456 cents splits into a whole part of 1234, marked as "1.234", followed by "56" with no
    // decimal character between them.
    EXPECT_EQ(Cents(123456), "1.23456");  // marks stay inside the whole part
    base::SetThousandsSwitch(0);
    EXPECT_EQ(Cents(1234), "1234");
}

TEST_F(MoneyTest, CentsRingHasFourBuffers)
{
    const char* first = CentsToText(1);
    CentsToText(2);
    CentsToText(3);
    CentsToText(4);
    EXPECT_STREQ(first, "0,01");
    // The fifth call reuses the first buffer, so the old pointer now shows the new text.
    EXPECT_EQ(CentsToText(5), first);
    EXPECT_STREQ(first, "0,05");
}

TEST_F(MoneyTest, ParsingCents)
{
    // A single decimal digit counts tens of cents ("1,5" gives 150), and "--" after the decimal
    // mark means zero cents. Digits beyond two decimals are cut off, not rounded: "1.234" gives
    // 123. Results saturate at the int32 limits.
    const struct {
        const char* text;
        int32_t cents;
    } cases[] = {
        {"1.234,56", 123456},
        {"12.5", 1250},
        {"-,50", -50},
        {"12,--", 1200},
        {"1,5", 150},
        {"-1", -100},
        {"", 0},
        {" 12,34 \x80", 1234},
        {"--3", 300},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        // Two or more '.' without ',' are thousands marks where they stand as
        // such, also while the amount is still being typed.
        {"1.234.567", 123456700},
        {"-2.000.000", -200000000},
        {"1.234.", 123400},
        {"1.234.5", 1234500},
        {"12.345.67", 123456700},
        {"21.474.836", 2147483600},
        // Otherwise the first '.' is the decimal mark, as a single one is.
        {"1.2.3", 120},
        {"12.34.5", 1234},
        {"1..2", 102},
        {"1.234.5678", 123},
        {"1.234", 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCents(c.text), c.cents);
    }
}

TEST_F(MoneyTest, Money48LayoutAndRange)
{
    Money48 m = M(-1);
    // -1 is stored in two's complement, so all six bytes are 0xFF.
    for (uint8_t b : m.bytes)
        EXPECT_EQ(b, 0xFF);
    m = M(0x0000123456789ABC);
    // The lowest byte comes first.
    const uint8_t expected[6] = {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(m.bytes, expected, 6), 0);
    EXPECT_EQ(M(Money48::kMin).Get(), Money48::kMin);
    EXPECT_EQ(M(Money48::kMax).Get(), Money48::kMax);
    // The range is -2^47..2^47-1, so one step past either limit is refused.
    EXPECT_FALSE(m.Set(Money48::kMax + 1));
    EXPECT_FALSE(m.Set(Money48::kMin - 1));
    EXPECT_EQ(m.Get(), 0x0000123456789ABC);  // a refused value leaves m alone
}

TEST_F(MoneyTest, WholeCentsRoundHalvesAwayFromZero)
{
    const struct {
        int64_t m;
        int32_t cents;
    } cases[] = {{1500, 2}, {-1500, -2}, {1499, 1}, {-1499, -1}, {500, 1}, {-500, -1}, {499, 0}, {0, 0}, {2500, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        Money48 m = M(c.m);
        EXPECT_EQ(Money48::GetCents(m), c.cents);
        Money48::RoundToCents(m);
        EXPECT_EQ(m.Get(), c.cents * 1000);
    }
    Money48 m;
    Money48::SetCents(m, -1234);
    EXPECT_EQ(m.Get(), -1234000);
    m = M(Money48::kMax);
    // kMax ends in 327 thousandths, so rounding goes down and no carry leaves the range.
    Money48::RoundToCents(m);  // stays inside 48 bits
    EXPECT_LE(m.Get(), Money48::kMax);
    EXPECT_EQ(m.Get() % 1000, 0);
}

TEST_F(MoneyTest, Money48Texts)
{
    const struct {
        int64_t m;
        int width;
        const char* text;
    } cases[] = {
        {0, 0, "0,--"},
        {5, 0, "0,00.005"},
        {1234500, 0, "12,34.5"},
        {1234550, 0, "12,34.55"},
        {-100000, 0, "-1,--"},
        {1234567, 0, "12,34.567"},
        {100000, -8, "    1,--"},
        {100000, 8, "1,--    "},
        {100000, 30, "1,--                "},
        {Money48::kMin, 0, "-1407374883,55.328"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(Money48::FormatWidth(M(c.m), static_cast<int8_t>(c.width)), c.text);
    }
    base::SetThousandsSwitch(1);
    base::SetZeroCentsSwitch(1);
    EXPECT_STREQ(Money48::FormatWidth(M(123456700000), 0), "1.234.567,00");
    base::SetDecimalChar('.');
    // When '.' is the decimal character, the cent mark becomes '.' and the sub-cent separator
    // becomes ','.
    EXPECT_STREQ(Money48::FormatWidth(M(1234500), 0), "12.34,5");
}

TEST_F(MoneyTest, ParsingMoney48)
{
    const struct {
        const char* text;
        int64_t m;
    } cases[] = {
        {"12,5", 1250000},
        {"1,23456", 123456},
        {"1,234567", 123456},
        {"1.234,5", 123450000},
        {"-3", -300000},
        {"12,--", 1200000},
        {"1.5", 150000},
        {"1.000.000", 100000000000},
        {"", 0},
        {"-1407374883,55328", Money48::kMin},
        {"1407374883,55327", Money48::kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // m starts at 77, so the failing cases can show that a refused text leaves m unchanged.
        Money48 m = M(77);
        EXPECT_TRUE(Money48::Parse(m, c.text));
        EXPECT_EQ(m.Get(), c.m);
    }
    for (const char* tooLarge : {"1407374883,55328", "99999999999", "-1407374883,55329", "123456789012345678901234"}) {
        SCOPED_TRACE(tooLarge);
        Money48 m = M(77);
        EXPECT_FALSE(Money48::Parse(m, tooLarge));
        EXPECT_EQ(m.Get(), 77);
    }
    base::SetDecimalChar('.');
    Money48 m;
    EXPECT_TRUE(Money48::Parse(m, "12.5"));
    EXPECT_EQ(m.Get(), 1250000);
}

}  // namespace
