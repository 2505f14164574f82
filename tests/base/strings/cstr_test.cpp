/*
 * Tests the fixed-capacity text classes CStr200, CStr1000, CStr2000 and CStr20000, each of which
 * keeps at most N characters plus a terminating zero and cuts text rather than writing past its
 * capacity. The typed CutTest suite runs the same cut rules on all four capacities. The named
 * tests then check formatting, %n argument substitution, search and sort keys, digit filters, path
 * parts and fuzzy matching, sometimes on two classes whose rules differ. The last test compares
 * FuzzyMatch on 20000 generated text and pattern pairs with RefMatch, a plain recursive reading of
 * the same matching rules.
 */
#include "base/strings/cstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Checks that the length lies between 0 and N and that a zero byte follows the text at that
// length.
template <int N>
void ExpectSound(const base::CStrN<N>& s)
{
    ASSERT_GE(s.Length(), 0);
    ASSERT_LE(s.Length(), N);
    EXPECT_EQ(s.GetText()[s.Length()], 0);
}

std::string Str(const char* p) { return std::string(p); }

// ---- The cut rules, for every capacity ----

template <typename T>
class CutTest : public ::testing::Test {
};
using AllCapacities = ::testing::Types<CStr200, CStr1000, CStr2000, CStr20000>;
// The same cut rules run once for each of the four capacities.
TYPED_TEST_SUITE(CutTest, AllCapacities);

TYPED_TEST(CutTest, AppendKeepsWhatFits)
{
    constexpr int N = TypeParam::kCapacity;
    TypeParam s;
    s.Assign(std::string(N - 5, 'a').c_str());
    // Append returns the new length: N-5 characters plus 10 more is cut to N, which keeps "01234".
    EXPECT_EQ(s.Append("0123456789"), N);
    EXPECT_EQ(Str(s.GetText()), std::string(N - 5, 'a') + "01234");
    ExpectSound(s);
    // Each of these appends, the unchecked ones included, leaves the full text as it is: the
    // length stays N and the last character stays '4'.
    s.AppendChar('x');
    s.AppendBlank();
    s.AppendRepeat('y', 3);
    s.AppendUInt64(123);
    s.AppendHex(0xABC, 3);
    s.AppendCharUnchecked('z');
    s.AppendBlankUnchecked();
    EXPECT_EQ(s.Length(), N);
    EXPECT_EQ(s.GetLast(), '4');
}

TYPED_TEST(CutTest, AssignCutsAndNullClears)
{
    constexpr int N = TypeParam::kCapacity;
    TypeParam s;
    const std::string longer(N + 100, 'q');
    EXPECT_EQ(s.Assign(longer.c_str()), N);
    EXPECT_EQ(Str(s.GetText()), longer.substr(0, N));
    EXPECT_EQ(s.Assign(nullptr), 0);
    EXPECT_TRUE(s.IsEmpty());
    // A count of 0 takes the whole text, which is then cut at the capacity; a count of 7 takes
    // exactly 7 characters.
    s.AssignN(longer.c_str(), 0);
    EXPECT_EQ(s.Length(), N);
    s.AssignN(longer.c_str(), 7);
    EXPECT_EQ(s.Length(), 7);
}

TYPED_TEST(CutTest, InsertKeepsTheFrontAndCutsTheTail)
{
    constexpr int N = TypeParam::kCapacity;
    TypeParam s;
    s.Assign((std::string(N - 2, 'a') + "YZ").c_str());
    // Inserting 3 characters after the first one pushes 3 characters off the end of the full text,
    // so "YZ" and one 'a' are lost.
    s.Insert(1, "123");
    ExpectSound(s);
    EXPECT_EQ(Str(s.GetText()), "a123" + std::string(N - 4, 'a'));
    s.Insert(N + 1, "x");  // past the end: nothing
    s.Insert(-1, "x");
    EXPECT_EQ(s.Length(), N);
    s.InsertChar(0, 'x');  // full: nothing
    EXPECT_EQ(s.GetAt(0), 'a');
}

TYPED_TEST(CutTest, PrependOnAFullTextDropsTheLastCharacter)
{
    constexpr int N = TypeParam::kCapacity;
    TypeParam s;
    s.Assign((std::string(N - 1, 'a') + "Z").c_str());
    // On a full text the new first character pushes out the last one, here 'Z'.
    s.PrependChar('<');
    ExpectSound(s);
    EXPECT_EQ(s.Length(), N);
    EXPECT_EQ(s.GetAt(0), '<');
    EXPECT_EQ(s.GetLast(), 'a');
    s.PrependBlank();
    EXPECT_EQ(s.GetAt(0), ' ');
    EXPECT_EQ(s.Length(), N);
}

TYPED_TEST(CutTest, GetAtAndSetAtStayInsideTheText)
{
    constexpr int N = TypeParam::kCapacity;
    // A guard byte after the value must survive any position.
    struct {
        TypeParam s;
        char guard = 'G';
    } box;
    box.s.Assign("abc");
    // Positions outside 0..length-1 are neither written nor read, and GetAt answers 0 there. For
    // pos N the read-back uses 40000 instead.
    for (int pos : {N, N + 1, -1, 40000}) {
        box.s.SetAt(pos, 'X');
        EXPECT_EQ(box.s.GetAt(pos == N ? 40000 : pos), 0);
    }
    EXPECT_EQ(box.guard, 'G');
    box.s.SetAt(1, 'B');
    EXPECT_STREQ(box.s.GetText(), "aBc");
    EXPECT_EQ(box.s.Length(), 3);
}

TYPED_TEST(CutTest, WidthAndPaddingStopAtTheCapacity)
{
    constexpr int N = TypeParam::kCapacity;
    TypeParam s("ab");
    // A negative width pads on the left and a positive width on the right, in both cases only up
    // to N characters.
    s.SetWidth(-(N + 50));
    ExpectSound(s);
    EXPECT_EQ(s.Length(), N);
    EXPECT_EQ(s.GetLast(), 'b');
    s.Assign("ab");
    s.SetWidth(N + 50);
    EXPECT_EQ(s.Length(), N);
    EXPECT_EQ(s.GetAt(0), 'a');
    s.Assign(std::string(N - 2, 'a').c_str());
    s.AppendPadded("xyz", 10);
    EXPECT_EQ(s.Length(), N);
    s.Assign(std::string(N - 2, 'a').c_str());
    // A negative width zero-pads the number to 20 digits; from N-2 characters, only "00" fits.
    s.AppendUIntWidth(7, static_cast<int16_t>(-20));
    EXPECT_EQ(Str(s.GetText()).substr(N - 2), "00");
}

TYPED_TEST(CutTest, FullTextWithUmlautsStaysTerminated)
{
    constexpr int N = TypeParam::kCapacity;
    // MakeUpper spells each of these as two letters (see the Upper test), so the text would grow;
    // it must stay cut at N and terminated.
    TypeParam s(std::string(N, static_cast<char>(0xDF)).c_str());  // all 'ß'
    s.MakeUpper();
    ExpectSound(s);
    EXPECT_EQ(s.Length(), N);
    s.Assign(std::string(N, static_cast<char>(0xE4)).c_str());
    if constexpr (N != 1000) {
        s.MakeSearchKey();
        ExpectSound(s);
        EXPECT_EQ(s.Length(), N);
    }
    TypeParam k;
    k.AssignSearchKey(std::string(N, static_cast<char>(0xE4)).c_str());
    ExpectSound(k);
    EXPECT_EQ(k.Length(), N);
}

TYPED_TEST(CutTest, SubstitutionAndEscapesCutAtTheCapacity)
{
    constexpr int N = TypeParam::kCapacity;
    TypeParam s(std::string(N, '~').c_str());
    // Nothing of the argument fits, yet the '~' characters already in the text still become
    // blanks, so the last character is ' '.
    s.AppendEscaped("\\n", 2);
    EXPECT_EQ(s.Length(), N);
    EXPECT_EQ(s.GetLast(), ' ');
    s.Assign(std::string(N - 3, 'x').c_str());
    // " (" and ")" take three places, so from N-3 nothing at all is appended, not even the
    // brackets.
    s.AppendInParens("long text");
    ExpectSound(s);
    EXPECT_EQ(s.Length(), N - 3);  // no character of it fits with " (" and ")"
    s.Assign(std::string(N - 6, 'x').c_str());
    s.AppendInParens("long text");
    // Traced from N-6 characters: the text ends in " (lo)" and its length is N-1.
    EXPECT_EQ(Str(s.GetText()).substr(N - 6), " (lo)");
    EXPECT_EQ(s.Length(), N - 1);
}

// ---- CStr200 ----

TEST(CStr200, Layout)
{
    // The text "ab" is stored behind a two-byte length whose first byte is 2 and second byte is 0.
    // The text starts at byte 2 and is terminated at byte 4.
    CStr200 s("ab");
    unsigned char raw[sizeof s];
    std::memcpy(raw, &s, sizeof s);
    EXPECT_EQ(raw[0], 2);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[2], 'a');
    EXPECT_EQ(raw[4], 0);
}

TEST(CStr200, AppendingTenTo195KeepsFive)
{
    CStr200 s(std::string(195, 'a').c_str());
    s.Append("0123456789");
    EXPECT_EQ(s.Length(), 200);
    EXPECT_EQ(Str(s.GetText()).substr(195), "01234");
}

// The two classes differ in one case: CStr200 removes an unknown placeholder such as "%4", while
// CStr1000 keeps it.
struct SubstCase {
    const char* text;
    const char* a1;
    const char* a2;
    const char* a3;
    const char* want200;
    const char* want1000;
};

class SubstTest : public ::testing::TestWithParam<SubstCase> {};

TEST_P(SubstTest, ThreeArguments)
{
    const SubstCase& c = GetParam();
    CStr200 s(c.text);
    s.SubstArgs(c.a1, c.a2, c.a3);
    EXPECT_EQ(Str(s.GetText()), c.want200);
    CStr1000 l(c.text);
    l.SubstArgs(c.a1, c.a2, c.a3);
    EXPECT_EQ(Str(l.GetText()), c.want1000);
}

// The cases show these rules: "%%" gives "%"; an argument with no placeholder is appended after
// "\r\n"; a null argument removes its placeholder; an argument's own "%2" is not scanned again;
// "%x" and a lone "%" stay as written.
INSTANTIATE_TEST_SUITE_P(Cases, SubstTest,
                         ::testing::Values(SubstCase{"Datei %1 fehlt", "A.DTA", "X", nullptr, "Datei A.DTA fehlt\r\nX",
                                                     "Datei A.DTA fehlt\r\nX"},
                                           SubstCase{"100%% von %1", "5", nullptr, nullptr, "100% von 5", "100% von 5"},
                                           SubstCase{"%1 und %2", "a%2b", "c", nullptr, "a%2b und c", "a%2b und c"},
                                           SubstCase{"x%4y", nullptr, nullptr, nullptr, "xy", "x%4y"},
                                           SubstCase{"%3%2%1", "1", "2", "3", "321", "321"},
                                           SubstCase{"a %1 b %1", "X", nullptr, nullptr, "a X b X", "a X b X"},
                                           SubstCase{"%x %", nullptr, nullptr, nullptr, "%x %", "%x %"},
                                           SubstCase{"%%%1", "v", nullptr, nullptr, "%v", "%v"},
                                           SubstCase{"%2", nullptr, nullptr, nullptr, "", ""},
                                           SubstCase{"keine", nullptr, "B", nullptr, "keine\r\nB", "keine\r\nB"}));

TEST(Subst, FiveAndEightArguments)
{
    CStr1000 s("%5 %4 %3 %2 %1 %6");
    s.SubstArgs5("a", "b", "c", "d", "e");
    EXPECT_STREQ(s.GetText(), "e d c b a %6");
    // Traced: %8 gives "8", and %0, %9 and %10 leave nothing. %1 gives "1", and the unused
    // arguments 2 to 7 follow, each after "\r\n".
    const char* args[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    CStr1000 e("%8%0%9|%10|%1");
    e.SubstArgs8(args);
    EXPECT_STREQ(e.GetText(), "8||1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
}

TEST(Subst, ArgumentCutAtTheCapacityIsNotScanned)
{
    CStr200 s((std::string(195, 'x') + "%1%2").c_str());
    s.SubstArgs("ab%2cdefgh", "Z");
    // "%1" and "%2" were removed, 5 characters of the argument fit and its own
    // "%2" is not replaced; the cut tail lost the "%2" placeholder.
    EXPECT_EQ(Str(s.GetText()).substr(195), "ab%2c");
}

struct SearchSortCase {
    const char* text;
    const char* search;
    const char* sort;
};

TEST(Keys, SearchAndSortKeys)
{
    // The search key folds sounds ("Meyer" to "MEIER", 'y' to 'I') and turns an apostrophe into a
    // blank, while the sort key keeps 'Y' and uses '-'. A leading byte 0xF8 empties both keys, but
    // later in the text that byte gives "OE"; trailing blanks are dropped.
    const SearchSortCase cases[] = {
        {"Müller ", "MUELLER", "MUELLER"},
        {"Ämy", "AEMI", "AEMY"},
        {"\xF8xyz", "", ""},
        {"x\xF8", "XOE", "XOE"},
        {"Straße", "STRASSE", "STRASSE"},
        {"O'Neill", "O NEILL", "O-NEILL"},
        {"Meyer", "MEIER", "MEYER"},
        {"  ", "", ""},
        {"", "", ""},
    };
    for (const SearchSortCase& c : cases) {
        CStr200 a(c.text);
        a.MakeSearchKey();
        EXPECT_STREQ(a.GetText(), c.search) << c.text;
        CStr200 b(c.text);
        b.MakeSortKey();
        EXPECT_STREQ(b.GetText(), c.sort) << c.text;
        CStr2000 d(c.text);
        d.MakeSearchKey();
        EXPECT_STREQ(d.GetText(), c.search) << c.text;
        CStr2000 e(c.text);
        e.MakeSortKey();
        EXPECT_STREQ(e.GetText(), c.sort) << c.text;
    }
}

// Unlike MakeSearchKey, a leading 0xF8 here gives "OE" instead of an empty key.
TEST(Keys, AssignSearchKeyHasNoF8Rule)
{
    CStr1000 s;
    s.AssignSearchKey("\xF8y ");
    EXPECT_STREQ(s.GetText(), "OEI");
}

TEST(Keys, Cstr200ExpandsOnlyBelowPosition199)
{
    CStr200 s((std::string(198, 'a') + "\xE4" + "\xE4").c_str());
    s.MakeSortKey();
    // The letter at 198 expands (its 'E' goes to 199); the one at 200 does not.
    EXPECT_EQ(s.Length(), 200);
    // Positions 197 and 198 hold 'A' and 'A', and position 199 holds the 'E' of the expanded
    // letter.
    EXPECT_EQ(Str(s.GetText()).substr(197), "AAE");
    CStr200 t((std::string(199, 'a') + "\xE4").c_str());
    t.MakeSortKey();
    EXPECT_EQ(t.Length(), 200);
    EXPECT_EQ(t.GetLast(), 'A');
}

TEST(Keys, Cstr2000SortKeyExpandsAtTheRightPlaceAndAtMost63Times)
{
    CStr2000 s((std::string(280, 'a') + "ü" + std::string(19, 'b')).c_str());
    s.MakeSortKey();
    // "ü" at position 280 becomes "UE", so the 300-character text grows to 301 and the 'b'
    // characters shift by one.
    EXPECT_EQ(s.Length(), 301);
    EXPECT_EQ(s.GetAt(280), 'U');
    EXPECT_EQ(s.GetAt(281), 'E');
    EXPECT_EQ(s.GetAt(282), 'B');

    CStr2000 many(std::string(70, static_cast<char>(0xC4)).c_str());
    many.MakeSortKey();
    // 70 letters give 133 = 70 + 63: the first 63 expand to two characters and the last 7 stay
    // single 'A's. From position 124 that reads "AE" followed by seven 'A's.
    EXPECT_EQ(many.Length(), 133);
    EXPECT_EQ(Str(many.GetText()).substr(0, 4), "AEAE");
    EXPECT_EQ(Str(many.GetText()).substr(124), "AEAAAAAAA");
}

TEST(Upper, MakeUpperSpellsSharpSAndLocaleFormFoldsTheRest)
{
    CStr200 s("straße äÿ");
    s.MakeUpper();
    // MakeUpper writes ß as "SS", uppercases ä and keeps ÿ; MakeUpperLocale uppercases š, œ, ÿ and
    // ä and keeps ß.
    EXPECT_STREQ(s.GetText(), "STRASSE Äÿ");
    CStr200 full((std::string(199, 'a') + "ß").c_str());
    full.MakeUpper();
    EXPECT_EQ(full.Length(), 200);
    // Only one 'S' of the two fits at position 199.
    EXPECT_EQ(full.GetLast(), 'S');
    CStr200 l("šœÿäß");
    l.MakeUpperLocale();
    EXPECT_STREQ(l.GetText(), "ŠŒŸÄß");
}

TEST(Digits, KeepDigits)
{
    // A '+' becomes "00" and every other non-digit is dropped, so "+49 (0) 711-123" gives "0049" +
    // "0" + "711123". A leading 0xF8 empties the result.
    const std::pair<const char*, const char*> cases[] = {
        {"+49 (0) 711-123", "00490711123"},
        {"07 11", "0711"},
        {"\xF8"
         "12",
         ""},
        {"abc", ""},
        {"+", "00"},
    };
    for (auto [in, out] : cases) {
        CStr200 s(in);
        s.KeepDigitsPlusAs00();
        EXPECT_STREQ(s.GetText(), out) << in;
    }
    CStr2000 d("+49 1");
    // KeepDigits drops the '+' instead of writing "00".
    d.KeepDigits();
    EXPECT_STREQ(d.GetText(), "491");
    CStr200 full(std::string("+").append(199, '1').c_str());
    full.KeepDigitsPlusAs00();
    EXPECT_EQ(full.Length(), 200);
    // "00" plus 198 of the 199 ones fill the 200 places.
    EXPECT_EQ(Str(full.GetText()).substr(0, 3), "001");
}

struct FuzzyCase {
    const char* text;
    const char* pattern;
    bool edits;
    // 0 means no match; a match gives 1 plus the number of edits it needed.
    int result;
};

class FuzzyTest : public ::testing::TestWithParam<FuzzyCase> {};

// The three classes must agree on every case.
TEST_P(FuzzyTest, Match)
{
    const FuzzyCase& c = GetParam();
    const int len = static_cast<int>(std::strlen(c.pattern));
    CStr1000 a(c.text);
    EXPECT_EQ(a.FuzzyMatch(c.pattern, len, c.edits), c.result) << c.text << " / " << c.pattern;
    CStr2000 b(c.text);
    EXPECT_EQ(b.FuzzyMatch(c.pattern, len, c.edits), c.result);
    CStr20000 d(c.text);
    EXPECT_EQ(d.FuzzyMatch(c.pattern, len, c.edits), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzyTest,
    ::testing::Values(FuzzyCase{"Meyer", "Mayer", true, 2},  // one substitution
                      FuzzyCase{"Meyer", "Mayer", false, 0},
                      FuzzyCase{"Mayer", "Ma*er", false, 1},  // parts "Ma" and "er"
                      FuzzyCase{"Mayer", "er*Ma", false, 1},  // parts in any order
                      FuzzyCase{"Mayer", "Ma*xx", false, 0}, FuzzyCase{"Mayer", "M?yer", false, 1},
                      FuzzyCase{"Hans Mayer", "Mayer", false, 1},
                      FuzzyCase{"Mayer", "*ay", false, 0},  // a '*' at the front is a character
                      FuzzyCase{"*ayer", "*ay", false, 1}, FuzzyCase{"a*b", "*b", false, 1},  // too short to split
                      FuzzyCase{"Mayr", "Mayer", true, 2},         // one character missing in the text
                      FuzzyCase{"Maayer", "Mayer", true, 2},       // one extra character
                      FuzzyCase{"Maier Mayer", "Mayer", true, 1},  // the exact match at a later start wins
                      FuzzyCase{"Maxyer", "Mayer", true, 2},       // an extra character in the text
                      FuzzyCase{"Mxyzer", "Mayer", true, 3},       // a substitution and an extra character
                      FuzzyCase{"abcde", "vwxyz", true, 0},        // three edits are too many
                      FuzzyCase{"Maye", "Mayer", false, 2},        // text runs out: one edit, also without edits
                      FuzzyCase{"Ma", "Mayer", true, 0},           // three missing characters
                      FuzzyCase{"abc", "", true, 1}));

// ---- Other operations ----

TEST(Append, Labels)
{
    // A trailing blank or colon is replaced, so each text ends in exactly ": ".
    const std::pair<const char*, const char*> colon[] = {
        {"Name", "Name: "}, {"Name ", "Name: "}, {"Name:", "Name: "}, {"", ": "}};
    for (auto [in, out] : colon) {
        CStr200 s(in);
        s.AppendColon();
        EXPECT_STREQ(s.GetText(), out) << in;
    }
    // CStr200 appends nothing to an empty text or to a text that already holds a comma anywhere,
    // whereas CStr1000 checks only the end of the text.
    const std::pair<const char*, const char*> comma200[] = {
        {"a", "a, "}, {"", ""}, {"a,", "a,"}, {"a, ", "a, "}, {"a,b", "a,b"}};
    for (auto [in, out] : comma200) {
        CStr200 s(in);
        s.AppendComma();
        EXPECT_STREQ(s.GetText(), out) << in;
    }
    const std::pair<const char*, const char*> comma1000[] = {
        {"a", "a, "}, {"", ", "}, {"a,", "a,"}, {"a, ", "a, "}, {"a,b", "a,b, "}};
    for (auto [in, out] : comma1000) {
        CStr1000 s(in);
        s.AppendComma();
        EXPECT_STREQ(s.GetText(), out) << in;
    }
    // ", " does not fit after 199 characters, and nothing of it is appended.
    CStr200 full(std::string(199, 'x').c_str());
    full.AppendComma();
    EXPECT_EQ(full.Length(), 199);
}

TEST(Append, InParensAndWords)
{
    // CStr200 puts a blank before "(" unless the text is empty or ends in a blank, even after a
    // tab; CStr1000 puts none after a tab or '|'.
    const std::pair<const char*, const char*> parens200[] = {
        {"", "(x)"}, {"a", "a (x)"}, {"a ", "a (x)"}, {"a\t", "a\t (x)"}};
    for (auto [in, out] : parens200) {
        CStr200 s(in);
        s.AppendInParens("x");
        EXPECT_STREQ(s.GetText(), out) << in;
    }
    const std::pair<const char*, const char*> parens1000[] = {{"a\t", "a\t(x)"}, {"a|", "a|(x)"}, {"a", "a (x)"}};
    for (auto [in, out] : parens1000) {
        CStr1000 s(in);
        s.AppendInParens("x");
        EXPECT_STREQ(s.GetText(), out) << in;
    }
    CStr200 w("a");
    // AppendWord adds no blank of its own, and AppendBlankIfNeeded adds none after a trailing
    // blank or to an empty text.
    w.AppendWord("b");
    w.AppendWord("c ");
    w.AppendBlankIfNeeded();
    EXPECT_STREQ(w.GetText(), "ab c ");
    CStr200 e;
    e.AppendBlankIfNeeded();
    EXPECT_TRUE(e.IsEmpty());
}

TEST(Append, Numbers)
{
    CStr200 s;
    // A positive width pads with blanks, a negative width pads with zeros, and a number longer
    // than the width is not cut.
    s.AppendUIntWidth(42, 5);
    s.AppendChar('|');
    s.AppendUIntWidth(42, static_cast<int16_t>(-5));
    s.AppendChar('|');
    s.AppendUIntWidth(123456, 3);
    s.AppendChar('|');
    s.AppendInt(-2147483647 - 1);
    s.AppendChar('|');
    s.AppendUInt(0);
    s.AppendChar('|');
    s.AppendUInt64(18446744073709551615ull);
    EXPECT_STREQ(s.GetText(), "   42|00042|123456|-2147483648|0|18446744073709551615");
}

TEST(Append, Hex)
{
    CStr200 s;
    // The count of digits keeps the low hex digits ("ABCD") or pads with zeros to that count.
    s.AppendHex(0x1234ABCD, 4);
    s.AppendChar('|');
    s.AppendHex(0xF, 10);
    s.AppendChar('|');
    const unsigned char le[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    // The eight bytes are read as a little-endian value, so the last byte is printed first;
    // AppendHexBytes keeps byte order.
    s.AppendHex64(le);
    s.AppendChar('|');
    s.AppendHexBytes(le, 3);
    EXPECT_STREQ(s.GetText(), "ABCD|000000000F|F807060504030201|010203");
    unsigned char bytes[100];
    for (int i = 0; i < 100; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    CStr1000 d;
    d.AppendHexDump100(bytes);
    // 200 hex digits plus a blank after every five bytes give 220 characters.
    EXPECT_EQ(d.Length(), 220);
    EXPECT_EQ(Str(d.GetText()).substr(0, 12), "0001020304 0");
}

TEST(Append, PaddedAndPascal)
{
    const unsigned char pascal[] = {5, 'H', 'e', 'l', 'l', 'o'};
    CStr200 s;
    // The Pascal text's first byte is its length. A width of 3 cuts it, 7 pads it with blanks, and
    // 0 takes it as it is.
    s.AppendPascalPadded(pascal, 3);
    s.AppendChar('|');
    s.AppendPascalPadded(pascal, 7);
    s.AppendChar('|');
    s.AppendPascalPadded(pascal, 0);
    s.AppendChar('|');
    s.AppendPadded("abcdef", 4);
    s.AppendChar('|');
    s.AppendRightAligned4("ab");
    s.AppendRightAligned4(nullptr);
    // Right-aligned to four places: "ab" gets two leading blanks, nullptr gives four blanks, and a
    // longer text is cut to four characters.
    s.AppendRightAligned4("abcdef");
    s.AppendChar('|');
    // Control characters become '?'; a count of 0 takes the whole text, and 2 takes only the first
    // two characters.
    s.AppendPrintable("a\tb\x01", 0);
    s.AppendPrintable("xyz", 2);
    EXPECT_STREQ(s.GetText(), "Hel|Hello  |Hello|abcd|  ab    abcd|a?b?xy");
    CStr1000 l;
    l.AppendPascalPadded21(pascal);
    EXPECT_EQ(l.Length(), 21);
    CStr200 a;
    a.AssignPascalPadded(pascal, 8);
    EXPECT_STREQ(a.GetText(), "Hello   ");
    a.AssignPascal(pascal);
    EXPECT_STREQ(a.GetText(), "Hello");
}

TEST(CopyOut, PascalAndField)
{
    CStr1000 s(std::string(400, 'a').c_str());
    unsigned char buf[600];
    std::memset(buf, 0xEE, sizeof buf);
    // The length byte stops at 255, and every byte after the copied text up to the buffer's end is
    // zeroed.
    s.CopyToPascal(buf, sizeof buf);
    EXPECT_EQ(buf[0], 255);  // a length byte holds no more
    EXPECT_EQ(buf[255], 'a');
    EXPECT_EQ(buf[256], 0);
    EXPECT_EQ(buf[599], 0);
    CStr200 t("abc");
    unsigned char small[3];
    // A three-byte buffer holds the length byte and two characters.
    t.CopyToPascal(small, sizeof small);
    EXPECT_EQ(small[0], 2);
    EXPECT_EQ(small[2], 'b');
    char field[6];
    std::memset(field, 'x', sizeof field);
    // The field is zero-padded up to the given width and no further; a longer text is cut with no
    // terminator.
    t.CopyToField(field, 5);
    EXPECT_EQ(std::string(field, 6), std::string("abc\0\0x", 6));
    CStr200 longer("abcdefgh");
    longer.CopyToField(field, 5);
    EXPECT_EQ(std::string(field, 6), "abcdex");
}

TEST(Escapes, AppendEscaped)
{
    CStr1000 s("~a");
    // '~' becomes a blank in the old and the new text alike, "\\t" becomes a tab and "\\n" becomes
    // "\r\n". "\\x" is kept as written, and the embedded zero ends the input before "zz".
    s.AppendEscaped("b~c\\td\\ne\\x\0zz", 14);
    EXPECT_STREQ(s.GetText(), " ab c \td\r\ne\\x");
    EXPECT_EQ(s.Length(), 13);
}

TEST(Escapes, OneLineCollatedTabs)
{
    CStr1000 s;
    // "\r\n" becomes "/" and the tab is dropped.
    s.AppendOneLine("a\r\nb\tc");
    EXPECT_STREQ(s.GetText(), "a/bc");
    s.Clear();
    s.AppendCollated("Ä b€x", 4);
    EXPECT_STREQ(s.GetText(), "ABE");
    s.Assign(std::string(990, 'x').c_str());
    s.AppendCollated("abc", 10);
    EXPECT_EQ(s.Length(), 990);
    s.Clear();
    // Each column has its tabs removed and gets one tab appended; FindTab answers the first one,
    // at position 2.
    s.AppendTabColumn("a\tb");
    s.AppendTabColumn("c");
    EXPECT_STREQ(s.GetText(), "ab\tc\t");
    EXPECT_EQ(s.FindTab(), 2);
}

TEST(Escapes, AppendBytesStopsAtNul)
{
    CStr2000 s("x");
    // The count is 5, but copying stops at the zero byte after "ab".
    s.AppendBytes("ab\0cd", 5);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_STREQ(s.GetText(), "xab");
}

TEST(Edit, DeleteTruncateWidth)
{
    CStr200 s("abcdef");
    s.Delete(1, 2);
    EXPECT_STREQ(s.GetText(), "adef");
    s.Delete(2, 100);
    EXPECT_STREQ(s.GetText(), "ad");
    s.DeleteAt(5);
    s.DeleteAt(0);
    EXPECT_STREQ(s.GetText(), "d");
    s.DeleteLast();
    s.DeleteLast();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLast(), 0);
    s.Assign("abcdef");
    s.Truncate(10);
    s.Truncate(3);
    EXPECT_STREQ(s.GetText(), "abc");
    // SetWidth pads on the left for a negative width and on the right for a positive one, cuts to
    // a smaller width, and does nothing for 0.
    s.SetWidth(-5);
    EXPECT_STREQ(s.GetText(), "  abc");
    s.SetWidth(7);
    EXPECT_STREQ(s.GetText(), "  abc  ");
    s.SetWidth(2);
    EXPECT_STREQ(s.GetText(), "  ");
    s.SetWidth(0);
    EXPECT_STREQ(s.GetText(), "  ");
    CStr2000 l("abcdef");
    l.DeleteLeft(2);
    EXPECT_STREQ(l.GetText(), "cdef");
    l.DeleteLeft(10);
    EXPECT_TRUE(l.IsEmpty());
    CStr1000 q("a  ");
    q.TrimRight();
    q.PrependQuote();
    EXPECT_STREQ(q.GetText(), "\"a");
    // Bytes below 0x20, the tab included, are dropped; 0x7F is kept.
    CStr20000 c("a\x01\x1F\tb\x7F");
    c.StripControlChars();
    EXPECT_STREQ(c.GetText(), "ab\x7F");
}

TEST(Search, FindsAndCompares)
{
    CStr200 s("abcabc");
    EXPECT_EQ(s.Find('c'), 2);
    EXPECT_EQ(s.ReverseFind('c'), 5);
    EXPECT_EQ(s.Find('x'), -1);
    EXPECT_EQ(s.FindStr("ca"), 2);
    EXPECT_EQ(s.FindStr("cab"), 2);
    EXPECT_EQ(s.FindStr("abcabcd"), -1);
    EXPECT_EQ(s.Compare("abcabc"), 0);
    EXPECT_LT(s.Compare("abd"), 0);
    EXPECT_GT(s.Compare("ab"), 0);
    EXPECT_LT(s.Compare("abcabc\xE4"), 0);
    EXPECT_TRUE(s.Equals("abcabc"));
    EXPECT_TRUE(s.IsDigitsOrBlanks(0));
    CStr200 d("12 3x");
    // Only the first n characters are checked, and n may go past the text's end.
    EXPECT_TRUE(d.IsDigitsOrBlanks(4));
    EXPECT_FALSE(d.IsDigitsOrBlanks(5));
    EXPECT_TRUE(CStr200("1").IsDigitsOrBlanks(10));
    CStr20000 m("ab\x01\x01");
    // The marker is two 0x01 bytes in a row; a single one gives -1.
    EXPECT_EQ(m.FindMarker(), 2);
    EXPECT_EQ(CStr20000("a\x01").FindMarker(), -1);
    CStr2000 n("KUNDE_2");
    // A name counts as a prefix when '_' or the end of the text follows it, so "KUND" does not
    // match.
    EXPECT_TRUE(n.StartsWithName("KUNDE"));
    EXPECT_TRUE(n.StartsWithName("KUNDE_2"));
    EXPECT_FALSE(n.StartsWithName("KUND"));
    // Compares only the first n characters; n beyond the text's length fails.
    EXPECT_TRUE(n.StartsWith("KUNXX", 3));
    EXPECT_FALSE(n.StartsWith("KUNDE_2X", 8));
}

struct PathCase {
    const char* path;
    int extension;
    int pathEnd;
    const char* name;
};

TEST(Paths, ExtensionPathEndStrip)
{
    // The extension is the last '.' after the path end, but not a dot that starts the name. The
    // path end is the last '\\' or ':'.
    const PathCase cases[] = {
        {"C:\\dir\\file.txt", 11, 6, "file.txt"},
        {"C:\\dir.d\\file", -1, 8, "file"},
        {".profile", -1, -1, ".profile"},
        {"C:name.a.b", 8, 1, "name.a.b"},
        {"", -1, -1, ""},
        {"a\\", -1, 1, ""},
    };
    for (const PathCase& c : cases) {
        CStr200 s(c.path);
        EXPECT_EQ(s.FindExtension(), c.extension) << c.path;
        EXPECT_EQ(s.FindPathEnd(), c.pathEnd) << c.path;
        s.StripPath();
        EXPECT_STREQ(s.GetText(), c.name) << c.path;
    }
}

TEST(CopyAndAssign, CopyAppendStrAssign400)
{
    CStr200 a("abc");
    CStr200 b;
    b.Copy(a);
    EXPECT_STREQ(b.GetText(), "abc");
    CStr1000 l("x");
    l.AppendStr(a);
    EXPECT_STREQ(l.GetText(), "xabc");
    // Assign400 cuts at 400 characters even though the capacity is 1000.
    l.Assign400(std::string(500, 'z').c_str());
    EXPECT_EQ(l.Length(), 400);
    a.AssignChar('q');
    EXPECT_STREQ(a.GetText(), "q");
}

}  // namespace

namespace {

// The matching rules read plainly, without the pruning of the real matcher.
bool RefHere(const std::string& t, size_t ti, const std::string& p, size_t pi, int& e, bool edits)
{
    while (pi < p.size()) {
        // When the text runs out, each remaining pattern character costs one edit, up to 2 in
        // total, even without edits. For example, "Maye" against "Mayer" costs 1, so the match
        // result is 2.
        if (ti >= t.size()) {
            const int r = static_cast<int>(p.size() - pi);
            if (e + r <= 2) {
                e += r;
                return true;
            }
            return false;
        }
        // '?' matches any character.
        if (p[pi] == '?' || p[pi] == t[ti]) {
            ++pi;
            ++ti;
            continue;
        }
        // A mismatch needs edits switched on and room for one more edit within the limit of 2.
        if (!edits || e + 1 > 2)
            return false;
        // Tries a substitution, an extra text character and a missing text character, and keeps
        // the branch with the fewest total edits.
        int best = -1;
        auto tryOne = [&](size_t nt, size_t np) {
            int x = e + 1;
            if (RefHere(t, nt, p, np, x, edits) && (best < 0 || x < best))
                best = x;
        };
        if (ti + 1 < t.size() && pi + 1 < p.size())
            tryOne(ti + 1, pi + 1);
        if (ti + 1 < t.size())
            tryOne(ti + 1, pi);
        if (pi + 1 < p.size())
            tryOne(ti, pi + 1);
        if (best < 0)
            return false;
        e = best;
        return true;
    }
    return true;
}

// Splits the pattern at '*' only when the pattern has at least three characters and the '*' is
// neither first nor last. Each part takes its cheapest start in the text; any part without a match
// gives 0, otherwise the result is 1 plus the sum of edits. For example, "Ma*er" gives the parts
// "Ma" and "er", so the result is 1.
int RefMatch(const std::string& t, const std::string& pattern, bool edits)
{
    int total = 0;
    size_t start = 0;
    const size_t n = pattern.size();
    for (size_t i = 0; i <= n; ++i) {
        if (!(i == n || (n >= 3 && i >= 1 && i + 2 <= n && pattern[i] == '*')))
            continue;
        if (i > start) {
            const std::string part = pattern.substr(start, i - start);
            const int tl = static_cast<int>(t.size());
            // Start positions end before the smaller of the text length and text length minus part
            // length plus 4.
            const int end = std::min(tl, tl - static_cast<int>(part.size()) + 4);
            int best = 5;
            for (int s = 0; s < end; ++s) {
                int e = 0;
                if (RefHere(t, static_cast<size_t>(s), part, 0, e, edits) && e < best)
                    best = e;
            }
            if (best == 5)
                return 0;
            total += best;
        }
        start = i + 1;
    }
    return 1 + total;
}

TEST(Fuzzy, AgreesWithThePlainRulesOnRandomTexts)
{
    // A linear congruential generator with a fixed seed produces the same 20000 cases on every
    // run; only the bits above the tenth are used.
    uint32_t x = 7;
    auto next = [&x](uint32_t m) {
        x = x * 1664525u + 1013904223u;
        return (x >> 10) % m;
    };
    const char alphabet[] = "abc?*";
    for (int round = 0; round < 20000; ++round) {
        std::string text, pattern;
        // Texts of 0 to 8 characters use only a, b and c, while patterns of 0 to 6 characters may
        // also hold '?' and '*'.
        for (uint32_t i = 0, n = next(9); i < n; ++i)
            text += alphabet[next(3)];
        for (uint32_t i = 0, n = next(7); i < n; ++i)
            pattern += alphabet[next(5)];
        const bool edits = next(2) == 1;
        CStr1000 s(text.c_str());
        ASSERT_EQ(s.FuzzyMatch(pattern.c_str(), static_cast<int>(pattern.size()), edits),
                  RefMatch(text, pattern, edits))
            << "'" << text << "' '" << pattern << "' " << edits;
    }
}

}  // namespace
