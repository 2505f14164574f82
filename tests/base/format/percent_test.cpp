/*
 * Checks the two-way text conversion of percent bytes, of signed hundredths in 16 and 32 bits and
 * of the one-cent code, with the decimal character held as a global setting that the fixture puts
 * back to ',' after each test.
 */
#include "base/format/percent.h"

#include <gtest/gtest.h>

#include "base/format/numtext.h"

namespace {

class PercentTest : public ::testing::Test {
protected:
    void TearDown() override { base::SetDecimalChar(','); }
};

TEST_F(PercentTest, PercentByteTexts)
{
    // Codes up to 199 are half percents (39 gives 19.5), every code from 200 to 252 shows 100, and
    // 253 to 255 each have a text of their own.
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "0.0"},   {1, "0.5"},   {39, "19.5"}, {198, "99.0"}, {199, "99.5"},
                 {200, "100"}, {252, "100"}, {253, "3.6"}, {254, "2.4"},  {255, "7.6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(PercentByte::ToText(static_cast<uint8_t>(c.code)), c.text);
    }
    base::SetDecimalChar('#');
    EXPECT_STREQ(PercentByte::ToText(15), "7.5");  // always a point
}

TEST_F(PercentTest, PercentByteParsing)
{
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"7,6", 255},  {"7,5", 15},  {"3.6", 253}, {"2,4", 254},  {",5", 1},      {"", 0},         {"-5", 0},
        {"99.5", 199}, {"100", 200}, {"150", 200}, {"1000", 200}, {"101,5", 200}, {" 19,5 %", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PercentByte::Parse(c.text), c.code);
    }
    // Codes 200 to 252 share the text "100", which parses back to 200, so only the other codes can
    // come back to themselves.
    for (int code = 0; code < 256; ++code) {
        if (code >= 200 && code <= 252)
            continue;
        SCOPED_TRACE(code);
        EXPECT_EQ(PercentByte::Parse(PercentByte::ToText(static_cast<uint8_t>(code))), code);
    }
}

TEST_F(PercentTest, PercentValueTexts)
{
    // 1950 hundredths show as "19,5" because a zero second place is dropped, but one place always
    // stays, as 0 gives "0,0"; -32768 is shown as a text, not as a number.
    const struct {
        int v;
        const char* text;
    } cases[] = {{1950, "19,5"},      {725, "7,25"},         {0, "0,0"}, {-150, "-1,5"}, {32767, "327,67"},
                 {-32767, "-327,67"}, {-32768, "0,01 \x80"}, {5, "0,05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(PercentValue::ToText(static_cast<int16_t>(c.v)), c.text);
    }
    base::SetDecimalChar('.');
    EXPECT_STREQ(PercentValue::ToText(1950), "19.5");
    base::SetDecimalChar(0);
    EXPECT_STREQ(PercentValue::ToText(1950), "195");
    EXPECT_TRUE(PercentValue::IsOneCentCode(-32768));
    EXPECT_FALSE(PercentValue::IsOneCentCode(-32767));
}

TEST_F(PercentTest, PercentValueParsing)
{
    // With allow set, one cent or one unit of currency gives the code -32768, and without it "1
    // Cent" gives 100; values past 327,67 stop at 32767 or -32767, and a third place is cut, so
    // 7,259 gives 725.
    const struct {
        const char* text;
        bool allow;
        int v;
    } cases[] = {
        {"1 Cent", true, -32768}, {"1 Cent", false, 100},  {"0,01 \x80", true, -32768}, {"1 EUR", true, -32768},
        {"19,5", true, 1950},     {"-7,25", false, -725},  {"1,5 %", true, 150},        {"12 Euro", true, 1200},
        {"999,99", false, 32767}, {"-999", false, -32767}, {"7,259", false, 725},       {"", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at 1 shows that empty text writes 0 rather than leaving v alone.
        int16_t v = 1;
        PercentValue::Parse(v, c.text, c.allow ? 1 : 0);
        EXPECT_EQ(v, c.v);
    }
}

TEST_F(PercentTest, Hundredths32)
{
    EXPECT_STREQ(Hundredths32::ToText(123456789), "1234567,89");
    EXPECT_STREQ(Hundredths32::ToText(INT32_MIN), "-21474836,48");
    EXPECT_STREQ(Hundredths32::ToText(-5), "-0,05");
    int32_t v = 0;
    Hundredths32::Parse(v, "12,34");
    EXPECT_EQ(v, 1234);
    Hundredths32::Parse(v, "1 Cent");
    EXPECT_EQ(v, 100);
}

}  // namespace
