/*
 * Checks how the decimal formatter rounds, prints and parses doubles. It covers RoundDouble,
 * DoubleToText with its flags and widths, the process-wide switches for decimal count, separators
 * and default flags, and ParseDouble. The fixture's TearDown calls ResetDoubleSwitches after every
 * test, so the default two decimals, ',' as decimal mark and '.' as thousands mark hold at the
 * start of each one. Every expected text is written for those defaults. Dbl formats a single value
 * into a fresh 200-character buffer and returns it as a std::string.
 */
#include "base/format/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

class DecimalTest : public ::testing::Test {
protected:
    // The decimal count, separators and default flags are global state. Without this reset, a test
    // that changes them would alter the results of whichever tests run after it.
    void TearDown() override { base::ResetDoubleSwitches(); }
};

// The width is narrowed to int8_t, so only -128..127 reach the formatter. A negative width pads
// with blanks on the left: -8 turns "2,35" into "    2,35".
std::string Dbl(double x, uint32_t flags = 0, int width = 0)
{
    CStr200 out;
    DoubleToText(out, flags, static_cast<int8_t>(width), 0, x);
    return out.GetText();
}

// The cases treat 2.675, 0.125 and 1.005 as exact decimal halves and round them to the even
// neighbour, giving 2.68, 0.12 and 1.00. The doubles one step either side of such a half round
// toward their own side instead.
TEST_F(DecimalTest, RoundingOfExactHalvesGoesToTheEvenNeighbour)
{
    const struct {
        double x;
        int d;
        double expected;
    } cases[] = {
        {2.5, 0, 2},
        {3.5, 0, 4},
        {-2.5, 0, -2},
        {-3.5, 0, -4},
        {0.5, 0, 0},
        {0.125, 2, 0.12},
        {0.375, 2, 0.38},
        {-0.125, 2, -0.12},
        {2.3456, 2, 2.35},
        {2.344, 2, 2.34},
        {2.675, 2, 2.68},
        {1.005, 2, 1.0},
        {1.015, 2, 1.02},
        {12345678.125, 2, 12345678.12},
        {12345678.135, 2, 12345678.14},
        {1e300, 2, 1e300},
        {0.0, 3, 0.0},
        // A decimal half stays one at every magnitude.
        {8699.115, 2, 8699.12},
        {-8699.125, 2, -8699.12},
        {4503.5, 0, 4504},
        // Values that are no halves round to the nearest, also where |x| * 10^d
        // passes 1e11 (a tolerance relative to y once took them for halves).
        {432697.617230888, 8, 432697.61723089},
        {-654.652974216261, 12, -654.652974216261},
        {83079186.8, 2, 83079186.8},
        {1234567.8912345, 6, 1234567.891234},
        {1234567.8912355, 6, 1234567.891236},
        // The double just above or below a half lies on that side of it.
        {std::nextafter(2.675, 3.0), 2, 2.68},
        {std::nextafter(0.125, 0.0), 2, 0.12},
        {std::nextafter(0.125, 1.0), 2, 0.13},
    };
    for (const auto& c : cases) {
        // std::to_string prints six decimals, so the traces of the nextafter cases read the same
        // as those of their neighbours.
        SCOPED_TRACE(std::to_string(c.x) + " to " + std::to_string(c.d));
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so the result only has to be the
        // double nearest to the expected decimal.
        EXPECT_DOUBLE_EQ(RoundDouble(c.x, c.d), c.expected);
    }
}

// With the reset switches there are two decimals and trailing zeros are dropped: 7 prints "7" and
// 2.3 prints "2,3". A negative value that rounds to zero prints "0" without a sign.
TEST_F(DecimalTest, DefaultTwoDecimals)
{
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {2.3456, "2,35"},
        {0.125, "0,12"},
        {0.375, "0,38"},
        {7, "7"},
        {-7.1, "-7,1"},
        {0.5, "0,5"},
        {-0.001, "0"},
        {1234567.891, "1234567,89"},
        {2.3, "2,3"},
        {1e-9, "0"},
        // The correctly rounded decimal value, also from ten million up (the
        // digits were once built from the binary fraction and lost one).
        {83079186.8, "83079186,8"},
        {12345678.07, "12345678,07"},
        {99999999.99, "99999999,99"},
        {4503599627.37, "4503599627,37"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dbl(c.x), c.text);
    }
}

TEST_F(DecimalTest, NoDecimalsShowsTheSignificantOnes)
{
    // With zero decimals the significant decimals are shown instead of a fixed count; 2/3 is
    // rounded at the ninth place.
    base::SetDoubleDecimals(0);
    EXPECT_EQ(Dbl(2.5), "2,5");
    EXPECT_EQ(Dbl(-0.5), "-0,5");
    EXPECT_EQ(Dbl(0.1), "0,1");
    EXPECT_EQ(Dbl(2.3), "2,3");
    EXPECT_EQ(Dbl(1.25), "1,25");
    EXPECT_EQ(Dbl(0.9999999999), "1");  // the fraction carries into the whole part
    EXPECT_EQ(Dbl(4294967296.5), "4294967296,5");
    EXPECT_EQ(Dbl(2.0 / 3.0), "0,666666667");  // rounded, not cut
    EXPECT_EQ(Dbl(83079186.8), "83079186,8");
}

// Every value with two decimals between ten million and 2^32 prints as the text it
// was read from (a sample of each million).
TEST_F(DecimalTest, TwoDecimalsPrintTheValueTheyWereReadFrom)
{
    // The samples run from 1e9 cents (ten million) up to just under 4.29e9. The odd step of
    // 99,999,989 cents shifts the cent digits from one sample to the next, giving about 4280
    // samples.
    for (uint64_t cents = 1'000'000'000; cents < 429'000'000'000; cents += 99'999'989) {
        char text[32];
        auto r =
            std::to_chars(text, text + sizeof text, static_cast<double>(cents) / 100.0, std::chars_format::fixed, 2);
        std::string want(text, r.ptr);
        // Trailing zeros are stripped, then a bare '.', and finally '.' is swapped for ','. This
        // turns the reference into the formatter's own style, so "12.50" becomes "12,5".
        while (want.back() == '0')
            want.pop_back();
        if (want.back() == '.')
            want.pop_back();
        for (char& c : want)
            if (c == '.')
                c = ',';
        // ASSERT stops at the first mismatch and streams the cent count so that the failing sample
        // can be identified.
        ASSERT_EQ(Dbl(static_cast<double>(cents) / 100.0), want) << cents;
    }
}

TEST_F(DecimalTest, Flags)
{
    const struct {
        double x;
        uint32_t flags;
        int width;
        const char* text;
    } cases[] = {
        {1234567.891, base::kDblThousands, 0, "1.234.567,89"},
        {1234, base::kDblThousands, 0, "1.234"},
        {123.5, base::kDblThousands, 0, "123,5"},
        {-1234.5, base::kDblThousands, 0, "-1.234,5"},
        {1234567.891, base::kDblThousands | base::kDblSwapSeparators, 0, "1,234,567.89"},
        {5, base::kDblPlus, 0, "+5"},
        {-5, base::kDblPlus, 0, "-5"},
        {5, base::kDblAccounting, 0, "H5"},
        {-5, base::kDblAccounting, 0, "S5"},
        {5, base::kDblSignAfter, 0, "5 "},
        {-5, base::kDblSignAfter, 0, "5-"},
        {5.5, base::kDblZeroFill, 8, "000005,5"},
        {-5.5, base::kDblZeroFill, 8, "-00005,5"},
        {1234.5, base::kDblZeroFill | base::kDblThousands, 9, "001.234,5"},
        {7, base::kDblFillDecimals, 0, "7,00"},
        {7.5, base::kDblFillDecimals, 0, "7,50"},
        {12, base::kDblFillDecimals | base::kDblDashes, 0, "12,--"},
        {12.5, base::kDblFillDecimals | base::kDblDashes, 0, "12,50"},
        {12, base::kDblFillDecimals | base::kDblNoDecimals, 0, "12"},
        // Dashes and no decimals together: the number alone.
        {72706, base::kDblPlus | base::kDblDashes | base::kDblNoDecimals, 0, "+72706"},
        {72706, base::kDblFillDecimals | base::kDblPlus | base::kDblDashes | base::kDblNoDecimals, 0, "+72706"},
        {72706.5, base::kDblPlus | base::kDblDashes | base::kDblNoDecimals, 0, "+72706,5"},
        {0, base::kDblZeroBlank, 4, "    "},
        {0.5, base::kDblZeroBlank, 4, "0,5"},
        {2.3456, 0, -8, "    2,35"},
        {123.456, 0, -3, "123"},
        {0.5, 0, 2, "0,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dbl(c.x, c.flags, c.width), c.text);
    }
}

TEST_F(DecimalTest, SwitchedSeparatorsAndDefaultFlags)
{
    base::SetDoubleDecimalChar('.');
    base::SetDoubleThousandsChar(',');
    // The swapped characters are used only while set. After the reset, the default flags apply to
    // every call that passes no flags.
    EXPECT_EQ(Dbl(1234.5, base::kDblThousands), "1,234.5");
    base::ResetDoubleSwitches();
    base::SetDoubleDefaultFlags(base::kDblPlus);
    EXPECT_EQ(Dbl(7), "+7");
    base::SetDoubleDecimals(20);
    // A decimal count above the maximum is clamped to 14.
    EXPECT_EQ(base::GetDoubleDecimals(), 14);
}

TEST_F(DecimalTest, ValuesOutsideTheUsualRangeHaveDefinedTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Dbl(std::nan("")), "NaN");
    EXPECT_EQ(Dbl(inf), "INF");
    EXPECT_EQ(Dbl(-inf), "-INF");
    // The width also pads the texts for infinity.
    EXPECT_EQ(Dbl(-inf, 0, -6), "  -INF");
    EXPECT_EQ(Dbl(1e20), "100000000000000000000");
    EXPECT_EQ(Dbl(-5000000000.25), "-5000000000,25");
    // 1e300 prints all its whole digits, so the text is cut off at the 200-character capacity.
    EXPECT_EQ(Dbl(1e300).size(), 200u);  // cut at the capacity
    // Here the expected text is a single byte, with '-' before it for the negative value.
    EXPECT_EQ(Dbl(999999.999), "\x9C");
    EXPECT_EQ(Dbl(-999999.999), "-\x9C");
}

TEST_F(DecimalTest, DecimalsForOneCall)
{
    // The test clears the buffer between calls because each call appends to it.
    CStr200 out;
    DoubleToTextDecimals(out, 2, 7, 10);
    EXPECT_STREQ(out.GetText(), "7,00");
    out.Clear();
    DoubleToTextDecimals(out, 10, 7, 2);
    EXPECT_STREQ(out.GetText(), "7,00");
    out.Clear();
    DoubleToTextDecimals(out, 3, 2.5, -10);  // right-aligned to ten
    EXPECT_STREQ(out.GetText(), "     2,500");
    out.Clear();
    DoubleToTextDecimals(out, 0, 2.25, 0);
    EXPECT_STREQ(out.GetText(), "2,25");
    // The decimal count passed to DoubleToTextDecimals applies only to that call; the global count
    // is still the default.
    EXPECT_EQ(base::GetDoubleDecimals(), 2);  // D is back
}

TEST_F(DecimalTest, ParsingTypedNumbers)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.234,5", 1234.5},
        {"-0,25", -0.25},
        {"abc", 0},
        {" +3", 3},
        {"", 0},
        {"12345678901234567890123", 12345678901234567890.0},  // at most 20 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // v starts at -1 so that the cases expecting 0, "abc" and "", show that ParseDouble writes
        // the value even when no number is found.
        double v = -1;
        // ParseDouble returns true for every case, including text without digits. '.' is read as a
        // thousands mark and ',' as the decimal mark, and a leading blank and '+' are skipped.
        EXPECT_TRUE(ParseDouble(c.text, v));
        EXPECT_DOUBLE_EQ(v, c.value);
    }
}

}  // namespace
