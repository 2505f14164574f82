// Whether a typed number fits its type letter: what the reader would have to
// bring back into the type's range (or keep the old value for) does not; the
// range's own ends and texts still being typed do.
#include <gtest/gtest.h>

#include <string>

#include "base/format/fieldtypes.h"
#include "base/format/money.h"

namespace {

TEST(TypedValueFits, NumbersBeyondTheirLettersRangeDoNotFit)
{
    struct Case {
        uint8_t letter;
        uint8_t decimals;  // N and L: the field's own
        bool hex;
        const char* typed;
        bool fits;
    } const cases[] = {
        {'N', 3, false, "2147483,647", true},
        {'N', 3, false, "2147483,6470", true},
        {'N', 3, false, "2147483,648", false},
        {'N', 3, false, "99999999,99", false},
        {'N', 3, false, "-2147483,646", true},
        {'N', 3, false, "-2147483,647", false},
        {'N', 3, false, "-", true},
        {'N', 3, false, "12,", true},
        {'G', 0, false, "21474836,47", true},
        {'G', 0, false, "21474836,48", false},
        {'G', 0, false, "-21474836,48", true},
        {'G', 0, false, "-21474836,49", false},
        {'J', 0, false, "21474836,48", false},
        {'L', 2, false, "21474836,47", true},
        {'L', 2, false, "21474836,48", false},
        {'K', 0, false, "99999999999", false},
        {'V', 0, false, "2147483", true},
        {'I', 0, false, "32767", true},
        {'I', 0, false, "32768", false},
        {'I', 0, false, "-32768", true},
        {'I', 0, false, "-32769", false},
        {'I', 0, false, "-", true},
        {'U', 0, false, "4294967295", true},
        {'U', 0, false, "4294967296", false},
        {'U', 0, false, "42949672951", false},
        {'U', 0, true, "FFFFFFFF", true},
        {'U', 0, true, "1FFFFFFFF", false},
        {'W', 0, false, "65535", true},
        {'W', 0, false, "65536", false},
        {'Y', 0, false, "255", true},
        {'Y', 0, false, "256", false},
        {'H', 0, false, "18446744073709551615", true},
        {'H', 0, false, "18446744073709551616", false},
        {'P', 0, false, "100", true},
        {'P', 0, false, "100,5", false},
        {'P', 0, false, "-5", false},
        {'Q', 0, false, "327,67", true},
        {'Q', 0, false, "327,68", false},
        {base::kFieldTypeUe, 0, false, "999,99", true},
        {base::kFieldTypeUe, 0, false, "1000", false},
        {'X', 0, false, "999999999", true},
        {'X', 0, false, "9999999999", false},
        // Read as the letter's reader reads them: the first '.' or ',' is the
        // decimal mark of N, K, V, Q and Ü ("1.234,5" is 1,234); U, W, Y and
        // H take every digit, a mark or none.
        {'N', 3, false, "1.234,5", true},
        {'K', 0, false, "1.234,5", true},
        {'V', 0, false, "1.234,5", true},
        {'Q', 0, false, "1.234,5", true},
        {base::kFieldTypeUe, 0, false, "1.234,5", true},
        {'W', 0, false, "6553,6", false},
        {'U', 0, false, "429496729,6", false},
        {'Y', 0, false, "25,6", false},
        {'H', 0, false, "1844674407370955161,6", false},
        // No minus in V and P: a negative number is beyond them.
        {'V', 0, false, "-", true},
        {'V', 0, false, "-5", false},
        {'P', 0, false, "-0,5", false},
        // G, J and P read the whole part up to its first character that is no
        // digit: a digit after it would be left out, and does not fit; a blank
        // or minus after the last digit, and a minus before the first, do.
        {'G', 0, false, "1 234,56", false},
        {'G', 0, false, "1 2", false},
        {'G', 0, false, "1-2", false},
        {'G', 0, false, "1 2,5", false},
        {'G', 0, false, "1 ", true},
        {'G', 0, false, "-1", true},
        {'G', 0, false, "- 1", true},
        {'G', 0, false, "1 ,5", true},
        {'G', 0, false, "1.234,56", true},
        {'J', 0, false, "122 1", false},
        {'J', 0, false, "122 ", true},
        {'P', 0, false, "--1", false},
        {'P', 0, false, "- 5", false},
        {'P', 0, false, "1 5", false},
        {'P', 0, false, "12,5", true},
        {'P', 0, false, "5 ", true},
        {'P', 0, false, "-", true},
        // After the decimal mark G, J and P read their places one by one: a
        // digit behind a character of the fraction that is no digit would be
        // shifted into a place or left out, and does not fit; a third place
        // of G or a second of P is cut off, and a blank or minus behind the
        // places fits. N, K, V, L and X skip a blank there and keep it in.
        {'G', 0, false, "12, 50", false},
        {'G', 0, false, "12,-5", false},
        {'G', 0, false, "-12, 5", false},
        {'G', 0, false, "12,5 6", false},
        {'G', 0, false, "1.2.3", false},
        {'G', 0, false, "1..2", false},
        {'G', 0, false, "12.34.5", false},
        {'G', 0, false, "1.234.5678", false},
        {'G', 0, false, "100.000.000", false},
        {'G', 0, false, "21.474.836,48", false},
        {'G', 0, false, "1.234.567", true},
        {'J', 0, false, "12.345.678", true},
        {'J', 0, false, "12, 50", false},
        {'P', 0, false, "1, 5", false},
        {'P', 0, false, "1,-5", false},
        {'G', 0, false, "12,50", true},
        {'G', 0, false, "12,5", true},
        {'G', 0, false, "12,--", true},
        {'G', 0, false, "12, ", true},
        {'G', 0, false, "12,5 ", true},
        {'G', 0, false, "12,5-", true},
        {'G', 0, false, ",50", true},
        {'G', 0, false, "12,505", true},
        {'J', 0, false, "12,50", true},
        {'P', 0, false, "1,5", true},
        {'P', 0, false, "1,", true},
        {'P', 0, false, "1,55", true},
        {'N', 2, false, "12, 50", true},
        {'K', 0, false, "12, 50", true},
        {'V', 0, false, "12, 50", true},
        {'L', 2, false, "12, 50", true},
        {'X', 0, false, "12, 50", true},
        {'A', 0, false, "99999999999999999999", true},  // a text is no number
        {'D', 0, false, "99.99.9999", true},
    };
    for (const Case& c : cases) {
        const base::FieldType* t = base::FindFieldType(c.letter);
        ASSERT_NE(t, nullptr);
        base::FieldExchangeArgs a;
        a.length = t->size ? t->size : 20;
        a.decimals = c.decimals;
        a.shown = c.decimals;
        a.hex = c.hex;
        EXPECT_EQ(base::TypedValueFits(*t, c.typed, a), c.fits) << c.letter << " " << c.typed;
    }
    base::ResetMoneySwitches();
}

// An amount typed key by key passes every text from its first key to its
// last: each of them fits G and J, so that no key of a well-formed amount is
// refused on its way.
TEST(TypedValueFits, EveryStepOfTypingAWellFormedAmountFits)
{
    const char* const amounts[] = {
        "1.234.567,89",
        "-2.000.000,50",
        "21.474.836,47",
        "-21.474.836,48",
        "1.234.567",
        "1.500.000,00",
        "12.345.678",
        "123.456,7",
        "999.999,99",
        "-1.000.000",
        "-1.000,--",
        "1234567,89",
        "-1234567,8",
        "12",
        "-12",
        "12,5",
        "12,50",
        "12,--",
        ",50",
        "-,5",
        "0,05",
        "12.5",
        "7",
    };
    for (const uint8_t letter : {uint8_t('G'), uint8_t('J')}) {
        const base::FieldType* t = base::FindFieldType(letter);
        ASSERT_NE(t, nullptr);
        base::FieldExchangeArgs a;
        a.length = t->size;
        for (const std::string amount : amounts)
            for (size_t n = 1; n <= amount.size(); ++n)
                EXPECT_TRUE(base::TypedValueFits(*t, amount.substr(0, n), a)) << letter << " " << amount.substr(0, n);
    }
}

}  // namespace
