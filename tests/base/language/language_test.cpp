// Language texts by number: the pool, language chains, "ERROR(" texts and
// caption references.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/language/language.h"

namespace {

// The text of language L in the chain of n, "<none>" when it has none.
std::string InChain(int n, int L)
{
    const LanguageTable& t = base::TheLanguageTable();
    // An answer of 0 means L has no text in the chain, because a found text is read at Bytes()
    // plus the returned offset.
    const int32_t at = t.FindInChain(n, L);
    return at != 0 ? std::string(t.Bytes() + at) : std::string("<none>");
}

// The pool is the process-wide one behind base::TheLanguageTable(), so it is emptied before and
// after each test to keep texts from crossing between tests.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { base::LanguagePool_Reset(); }
    void TearDown() override { base::LanguagePool_Reset(); }
};

TEST_F(LanguageTest, TextsByNumberFromAFilledPool)
{
    // 0 and 19999 are the two ends of the accepted numbers, and an empty text still counts as an
    // entry.
    ASSERT_TRUE(base::LanguagePool_AddText(12, "Adresse"));
    ASSERT_TRUE(base::LanguagePool_AddText(0, "Null"));
    ASSERT_TRUE(base::LanguagePool_AddText(19999, "Letzter"));
    ASSERT_TRUE(base::LanguagePool_AddText(7, ""));
    EXPECT_STREQ(GetLanguageText(12), "Adresse");
    EXPECT_STREQ(GetLanguageText(0), "Null");
    EXPECT_STREQ(GetLanguageText(19999), "Letzter");
    EXPECT_STREQ(GetLanguageText(7), "");
    // A number without an entry answers "ERROR(" and the number padded to five digits, so 13 gives
    // 00013.
    EXPECT_STREQ(GetLanguageText(13), "ERROR(00013)");
    // A number added again answers its new text.
    ASSERT_TRUE(base::LanguagePool_AddText(12, "Anschrift"));
    EXPECT_STREQ(GetLanguageText(12), "Anschrift");
}

TEST_F(LanguageTest, FallbackOnlyWhenTheNumberHasNoEntry)
{
    base::LanguagePool_AddText(12, "Adresse");
    base::LanguagePool_AddText(14, "");
    EXPECT_STREQ(GetLanguageTextOr(12, "Ersatz"), "Adresse");
    // Only a number without an entry takes the fallback, and so do -1 and 20000, which lie outside
    // the index; the empty text of 14 is an entry and wins over the fallback.
    EXPECT_STREQ(GetLanguageTextOr(13, "Ersatz"), "Ersatz");
    EXPECT_STREQ(GetLanguageTextOr(14, "Ersatz"), "");
    EXPECT_STREQ(GetLanguageTextOr(-1, "Ersatz"), "Ersatz");
    EXPECT_STREQ(GetLanguageTextOr(20000, "Ersatz"), "Ersatz");
}

TEST_F(LanguageTest, EmptyPoolAnswersErrorTextsAlsoOutsideTheIndex)
{
    struct Case {
        int n;
        const char* expected;
    };
    // The error text holds at most twelve characters, so a number longer than five digits loses
    // the closing bracket: -1 pads to -00001 and gives ERROR(-00001, and INT_MAX keeps only its
    // first six digits.
    const Case cases[] = {
        {59, "ERROR(00059)"}, {0, "ERROR(00000)"},      {19999, "ERROR(19999)"},   {20000, "ERROR(20000)"},
        {-1, "ERROR(-00001"}, {123456, "ERROR(123456"}, {INT_MAX, "ERROR(214748"}, {INT_MIN, "ERROR(-21474"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetLanguageText(c.n), c.expected) << c.n;
}

TEST_F(LanguageTest, ErrorTextsStayValidUntilFourMoreWereMade)
{
    // Error texts are made in a ring of four buffers, so each returned pointer stays valid until
    // four more error texts have been made.
    const char* first = GetLanguageText(1);
    const char* second = GetLanguageText(2);
    GetLanguageText(3);
    GetLanguageText(4);
    EXPECT_STREQ(first, "ERROR(00001)");
    EXPECT_STREQ(second, "ERROR(00002)");
    GetLanguageText(5);  // the ring wraps onto the first buffer
    EXPECT_STREQ(first, "ERROR(00005)");
    EXPECT_STREQ(second, "ERROR(00002)");
}

TEST_F(LanguageTest, ChainAnswersTheChosenLanguageThenTheFallbackThenLanguageZero)
{
    // A chain holds one text per language, beginning with language 0 and going up.
    ASSERT_TRUE(base::LanguagePool_AddChain(30, {{0, "Haus"}, {2, "house"}, {5, "casa"}}));
    struct Find {
        int language;
        const char* expected;  // null: none
    };
    // FindInChain finds only the exact language and tries no fallback.
    const Find finds[] = {{0, "Haus"}, {1, "<none>"}, {2, "house"},  {3, "<none>"},
                          {5, "casa"}, {6, "<none>"}, {28, "<none>"}};
    for (const Find& f : finds)
        EXPECT_EQ(InChain(30, f.language), f.expected) << f.language;

    struct Lookup {
        uint8_t a, b;
        const char* expected;
    };
    // SetLanguages(a, b) picks language a, then b as fallback, then language 0. With 3/2, language
    // 3 is missing and the answer is house; with 3/4 both are missing and the answer is Haus.
    const Lookup lookups[] = {{5, 0, "casa"}, {3, 2, "house"}, {3, 4, "Haus"}, {0, 5, "Haus"}, {2, 5, "house"}};
    for (const Lookup& l : lookups) {
        base::LanguagePool_SetLanguages(l.a, l.b);
        EXPECT_STREQ(GetLanguageText(30), l.expected) << int(l.a) << "/" << int(l.b);
    }
}

TEST_F(LanguageTest, ChainEndingWithLanguage28HasNoEndByteAndDoesNotRunIntoTheNextEntry)
{
    ASSERT_TRUE(base::LanguagePool_AddChain(40, {{0, "a"}, {28, "z"}}));
    ASSERT_TRUE(base::LanguagePool_AddChain(41, {{0, "b"}, {1, "c"}}));
    const LanguageTable& t = base::TheLanguageTable();
    EXPECT_EQ(InChain(40, 28), "z");
    EXPECT_EQ(InChain(40, 1), "<none>");
    EXPECT_EQ(InChain(40, 27), "<none>");
    EXPECT_EQ(InChain(41, 1), "c");
    // The chain of 40 has exactly: "a" NUL, step 28, "z" NUL, and then 41 begins.
    const int32_t start = t.index[40] & 0x7FFFFFFF;
    EXPECT_EQ(t.index[41] & 0x7FFFFFFF, start + 5);
    EXPECT_EQ(static_cast<unsigned char>(t.Bytes()[start + 2]), 28);
}

TEST_F(LanguageTest, ChainWithoutAnyTextAnswersAnEmptyText)
{
    ASSERT_TRUE(base::LanguagePool_AddChain(59, {{0, ""}}));
    // Languages 3 and 2 are both missing, so the lookup ends at language 0, whose text is empty.
    base::LanguagePool_SetLanguages(3, 2);
    EXPECT_STREQ(GetLanguageText(59), "");
    EXPECT_TRUE(base::HasLanguageText(59));
}

TEST_F(LanguageTest, FindInChainOfAPlainTextOrMissingNumberIsZero)
{
    base::LanguagePool_AddText(12, "Adresse");
    // FindInChain answers 0 alike for a plain text, for a number without an entry and for a number
    // outside the index.
    EXPECT_EQ(base::TheLanguageTable().FindInChain(12, 0), 0);
    EXPECT_EQ(base::TheLanguageTable().FindInChain(13, 0), 0);
    EXPECT_EQ(base::TheLanguageTable().FindInChain(20000, 0), 0);
}

TEST_F(LanguageTest, BadEntriesAreRefused)
{
    EXPECT_FALSE(base::LanguagePool_AddText(-1, "x"));
    EXPECT_FALSE(base::LanguagePool_AddText(20000, "x"));
    EXPECT_FALSE(base::LanguagePool_AddChain(20000, {{0, "x"}}));
    EXPECT_FALSE(base::LanguagePool_AddChain(1, {{1, "x"}}));                      // must begin with language 0
    EXPECT_FALSE(base::LanguagePool_AddChain(1, {{0, "x"}, {3, "y"}, {2, "z"}}));  // not ascending
    EXPECT_FALSE(base::LanguagePool_AddChain(1, {{0, "x"}, {29, "y"}}));           // no language 29
    EXPECT_FALSE(base::LanguagePool_AddChain(1, {}));
    // A refused chain leaves no entry behind.
    EXPECT_FALSE(base::HasLanguageText(1));
}

TEST_F(LanguageTest, TextLoadingIntoFixedStrings)
{
    base::LanguagePool_AddText(23, "Meldung Nr. %1");
    base::LanguagePool_AddText(24, "%1 von %2 (%3)");
    CStr1000 s("100%1 ");
    AppendTextSubst(s, 23, "808");
    EXPECT_STREQ(s.GetText(), "100%1 Meldung Nr. 808");  // the earlier "%1" stays
    // LoadTextSubst replaces the whole content and fills %1 to %3 in order.
    LoadTextSubst(s, 24, "a", "b", "c");
    EXPECT_STREQ(s.GetText(), "a von b (c)");
    CStr200 t;
    // LoadText copies the text without substitution, so its %1 stays; the missing number 25
    // appends its error text.
    LoadText(t, 23);
    AppendText(t, 25);
    EXPECT_STREQ(t.GetText(), "Meldung Nr. %1ERROR(00025)");
}

TEST_F(LanguageTest, CaptionReferences)
{
    base::LanguagePool_AddText(12, "Adresse");
    base::LanguagePool_AddText(5003, "Name");
    base::LanguagePool_AddText(5007, "Ort:");
    base::LanguagePool_AddText(19999, "Letzter");
    base::LanguagePool_AddChain(20, {{0, "Haus"}, {2, "house"}});
    // Chain 20 is read in language 2, so #20 answers house.
    base::LanguagePool_SetLanguages(2, 0);

    struct Case {
        const char* caption;
        const char* expected;  // the text afterwards (it starts as "vorher")
        int result;
    };
    // A reference is # followed by digits, or $ or #U followed by digits; $ and #U add 5000, so 3
    // gives 5003 and 15000 gives 20000. One blank after the digits is skipped, and the rest is the
    // caption's own text, used when a number inside the index has no entry. A trailing colon is
    // kept on the pool text and trailing blanks drop. The result is the number, -1 for $ without
    // digits and 0 for no reference; a rejected reference leaves the string as it was.
    const Case cases[] = {
        {"#12 Adresse:", "Adresse:", 12},
        {"#12 Adresse", "Adresse", 12},
        {"#12 Adresse:   ", "Adresse:", 12},
        {"#13 Straße:", "Straße:", 13},  // missing: the caption's own text
        {"#13 Straße", "Straße", 13},
        {"#13Straße", "Straße", 13},
        {"#13  zwei", " zwei", 13},  // only one blank is skipped
        {"#U3 Name", "Name", 5003},
        {"$3 Name", "Name", 5003},
        {"$7 Ort:", "Ort:", 5007},  // no second colon
        {"#20 Haus", "house", 20},  // a chain answers the chosen language
        {"#19999 X", "Letzter", 19999},
        {"$ Name", "Name", -1},
        {"$Name", "Name", -1},
        {"Name", "Name", 0},
        {"", "", 0},
        {"#U", "#U", 0},
        {"#12", "vorher", 0},  // nothing after the digits
        {"#25000 X", "vorher", 0},
        {"#99999999999999999999 X", "vorher", 0},
        {"#U15000 X", "ERROR(20000)", 20000},  // base + number beyond the index
        {"$19999 X:", "ERROR(24999):", 24999},
    };
    for (const Case& c : cases) {
        CStr1000 s("vorher");
        EXPECT_EQ(AssignUIText(s, c.caption), c.result) << c.caption;
        EXPECT_STREQ(s.GetText(), c.expected) << c.caption;
    }
}

}  // namespace
