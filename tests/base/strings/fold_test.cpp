/*
 * Checks the byte-folding maps and the string helpers built on them against fixed expectations:
 * per-byte map entries and second letters, where the maps may differ, uppercasing, folded equality
 * with its 300-byte limit, starter name matching, folded keys, and hyphenation between letter and
 * digit groups. The table-driven SearchFoldText is compared with FoldKey run on the search map,
 * byte by byte and on random texts at many capacities. TableFold places '#' guard bytes past the
 * room the fold may use, so any write beyond it fails the test.
 */
#include "base/strings/fold.h"
#include "base/strings/searchfold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/strings/cstr.h"

namespace {

// One row per byte: the expected entry in each of the three maps, and the second letter
// SecondLetter returns, which is 0 where the byte folds to a single letter.
struct MapCase {
    unsigned char byte;
    unsigned char sort;
    unsigned char search;
    unsigned char ascii;
    unsigned char second;
};

class FoldMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(FoldMapTest, Entries)
{
    const MapCase& c = GetParam();
    // All rows share one test name, so the byte is streamed in hex to say which row failed.
    EXPECT_EQ(SortFoldMap[c.byte], c.sort) << std::hex << int(c.byte);
    EXPECT_EQ(SearchFoldMap[c.byte], c.search) << std::hex << int(c.byte);
    EXPECT_EQ(AsciiFoldMap[c.byte], c.ascii) << std::hex << int(c.byte);
    EXPECT_EQ(base::SecondLetter(c.byte), c.second) << std::hex << int(c.byte);
}

// The rows show the maps splitting: '\'', '/' and '-' become '-' for sorting but blank for
// searching, and J and Y fold to 'I' only in the search map.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldMapTest,
    ::testing::Values(
        MapCase{0x00, ' ', ' ', ' ', 0}, MapCase{0x09, ' ', ' ', ' ', 0}, MapCase{'a', 'A', 'A', 'A', 0},
        MapCase{'z', 'Z', 'Z', 'Z', 0}, MapCase{'\'', '-', ' ', '-', 0}, MapCase{'/', '-', ' ', '-', 0},
        MapCase{'-', '-', ' ', '-', 0}, MapCase{'j', 'J', 'I', 'J', 0}, MapCase{'Y', 'Y', 'I', 'Y', 0},
        MapCase{'y', 'Y', 'I', 'Y', 0}, MapCase{0x7F, 0x7F, 0x7F, 0x7F, 0}, MapCase{0x80, ' ', ' ', 'E', 0},
        MapCase{0x82, 0x82, 0x82, ',', 0}, MapCase{0x8A, 'S', 'S', 'S', 0}, MapCase{0x8C, 'O', 'O', 'O', 'E'},
        MapCase{0x8E, ' ', ' ', 'Z', 0}, MapCase{0x93, 0x93, 0x93, '"', 0}, MapCase{0x9C, 'O', 'O', 'O', 'E'},
        MapCase{0x9F, 'Y', 'Y', 'Y', 'E'}, MapCase{0xA0, ' ', ' ', '-', 0}, MapCase{0xA7, 0xA7, 0xA7, '$', 0},
        MapCase{0xB2, 0xB2, 0xB2, '2', 0}, MapCase{0xBD, 0xBD, 0xBD, '2', 0}, MapCase{0xBF, 0xBF, 0xBF, '?', 0},
        MapCase{0xC4, 'A', 'A', 'A', 'E'}, MapCase{0xC7, 'C', 'C', 'C', 0}, MapCase{0xD6, 'O', 'O', 'O', 'E'},
        MapCase{0xD7, 0xD7, 0xD7, 0xD7, 0}, MapCase{0xD8, 'O', 'O', 'O', 'E'}, MapCase{0xDC, 'U', 'U', 'U', 'E'},
        MapCase{0xDD, 'Y', 'Y', 'Y', 0}, MapCase{0xDF, 'S', 'S', '-', 'S'}, MapCase{0xE4, 'A', 'A', 'A', 'E'},
        MapCase{0xE9, 'E', 'E', 'E', 0}, MapCase{0xF1, 'N', 'N', 'N', 0}, MapCase{0xF7, 0xF7, 0xF7, 0xF7, 0},
        MapCase{0xF8, 'O', 'O', 'O', 'E'}, MapCase{0xFC, 'U', 'U', 'U', 'E'}, MapCase{0xFD, 'Y', 'Y', 'Y', 0},
        MapCase{0xFE, 'T', 'T', 'T', 0}, MapCase{0xFF, 'Y', 'Y', 'Y', 'E'}));

TEST(FoldMaps, SecondLettersAreExactlyTheSeventeenListed)
{
    // Counts the nonzero entries, so adding or removing any two-letter fold changes the count and
    // fails here.
    int count = 0;
    for (unsigned char e : SecondLetterMap)
        count += e != 0;
    EXPECT_EQ(count, 17);
}

TEST(FoldMaps, SearchMapDiffersFromSortMapOnlyAtItsSevenBytes)
{
    for (int b = 0; b < 256; ++b) {
        // At every byte outside these seven the two maps must agree, so changing one map alone is
        // caught.
        const bool differs = b == 0x27 || b == 0x2D || b == 0x2F || b == 'J' || b == 'j' || b == 'Y' || b == 'y';
        EXPECT_EQ(SortFoldMap[b] != SearchFoldMap[b], differs) << b;
    }
}

TEST(FoldMaps, AsciiMapEqualsSortMapOutsideItsOwnRange)
{
    for (int b = 0; b < 256; ++b) {
        // The sort map keeps '×' and '÷', and the collation map follows it there.
        if (b != 0xD7 && b != 0xF7) {
            // Every other byte of the ASCII map must land in 0x20..0x7F.
            EXPECT_TRUE(AsciiFoldMap[b] >= 0x20 && AsciiFoldMap[b] <= 0x7F) << b;
        }
        // 0xDF is excluded because the ASCII map gives '-' where the sort map gives 'S', as its
        // row above shows.
        if ((b < 0x80 || b > 0xBF) && b != 0xDF) {
            EXPECT_EQ(AsciiFoldMap[b], SortFoldMap[b]) << b;
        }
    }
}

TEST(ToUpperAnsi, Cases)
{
    // Lowercase high bytes move down by 0x20 (0xE4 to 0xC4), while 0xDF, 0xF7, 0xFF and 0x9A stay
    // unchanged.
    const std::pair<unsigned char, unsigned char> cases[] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0xE4, 0xC4}, {0xE0, 0xC0}, {0xF6, 0xD6},
        {0xF8, 0xD8}, {0xFE, 0xDE}, {0xDF, 0xDF}, {0xF7, 0xF7}, {0xFF, 0xFF}, {0x9A, 0x9A}, {0xC4, 0xC4},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(ToUpperAnsi(in), out) << int(in);
}

// n is the limit passed to EqualsSortFolded.
struct EqualsCase {
    const char* a;
    uint16_t n;
    const char* b;
    bool equal;
};

TEST(EqualsSortFolded, Cases)
{
    // A two-letter fold on one side matches the spelled-out pair on the other, n = 0 compares
    // nothing and counts as equal, and "abc"/"abd" are equal at n = 2 because the difference lies
    // past the limit.
    const EqualsCase cases[] = {
        {"Straße", 6, "STRASSE", false},  {"Straße", 7, "STRASSE", true},   {"Müller", 100, "MUELLER", true},
        {"müller", 100, "Mueller", true}, {"Müller", 100, "Muller", false}, {"abc", 0, "xyz", true},
        {"O'Neill", 20, "O/NEILL", true}, {"abc", 2, "abd", true},          {"abc", 3, "abd", false},
    };
    for (const EqualsCase& c : cases)
        EXPECT_EQ(EqualsSortFolded(c.a, c.n, c.b), c.equal) << c.a << " / " << c.b << " n=" << c.n;
}

TEST(EqualsSortFolded, ComparesOnlyTheFirst300FoldedBytes)
{
    const std::string common(300, 'x');
    // The texts differ only at byte 301, beyond the 300 compared, so they count as equal even with
    // n = 400.
    EXPECT_TRUE(EqualsSortFolded((common + "a").c_str(), 400, (common + "b").c_str()));
    // Here the difference sits at byte 300, the last one compared.
    EXPECT_FALSE(EqualsSortFolded((std::string(299, 'x') + "a").c_str(), 400, (std::string(299, 'x') + "b").c_str()));
    // An expansion begun at byte 299 completes on both sides.
    EXPECT_FALSE(EqualsSortFolded((std::string(299, 'x') + "ä").c_str(), 400, (std::string(299, 'x') + "a").c_str()));
}

TEST(IsStarterExeName, Cases)
{
    // The name is matched without regard to case, and only as the whole string; the empty string
    // and null both give false.
    EXPECT_TRUE(IsStarterExeName("KORVANDISTARTER.EXE"));
    EXPECT_TRUE(IsStarterExeName("korvandistarter.EXE"));
    EXPECT_TRUE(IsStarterExeName("KorvandiStarter.exe"));
    EXPECT_FALSE(IsStarterExeName("KorvandiStarter.exe.bak"));
    EXPECT_FALSE(IsStarterExeName("KorvandiStarter.ex"));
    EXPECT_FALSE(IsStarterExeName(""));
    EXPECT_FALSE(IsStarterExeName(nullptr));
}

// width pads or cuts the key when it is nonzero; skip is passed through to MakeFoldedKey.
struct FoldKeyCase {
    const char* text;
    uint16_t width;
    uint8_t skip;
    const char* key;
};

TEST(MakeFoldedKey, Cases)
{
    const FoldKeyCase cases[] = {
        {"~Xmüller", 8, 0, "MUELLER "},
        {"~Xmüller", 0, 0, "MUELLER"},
        {"~Xmüller", 3, 0, "MUE"},
        {"~Xmüller", 0, 2, "LLER"},
        {"~", 0, 0, "~"},
        {"ab", 0, 9, ""},
        {"Straße", 0, 0, "STRASSE"},
    };
    for (const FoldKeyCase& c : cases) {
        // The buffer starts as "old", so each case also checks that the key replaces earlier
        // content rather than being appended to it.
        CStr2000 out("old");
        MakeFoldedKey(out, c.text, c.width, c.skip);
        EXPECT_STREQ(out.GetText(), c.key) << c.text;
    }
}

TEST(MakeFoldedKey, StaysWithinItsCapacity)
{
    // 1500 expanding bytes would fold to 3000 bytes; the key stops at 2000, and the last two are
    // 'A' and 'E', so the final expansion is whole and not split at the end.
    const std::string umlauts(1500, static_cast<char>(0xE4));
    CStr2000 out;
    MakeFoldedKey(out, umlauts.c_str(), 0, 0);
    EXPECT_EQ(out.Length(), 2000);
    EXPECT_EQ(out.GetText()[1998], 'A');
    EXPECT_EQ(out.GetText()[1999], 'E');
    // Padding to a width of 5000 is still capped at 2000.
    MakeFoldedKey(out, "x", 5000, 0);
    EXPECT_EQ(out.Length(), 2000);
}

TEST(HyphenateAlnumGroups, Cases)
{
    // Letter and digit groups get a '-' between them, blanks and '.' become '-', a trailing blank
    // is dropped, '*' is left alone, and the 200- and 2000-byte versions must give the same
    // result.
    const std::pair<const char*, const char*> cases[] = {
        {"AB 12c", "AB-12-c"}, {"ab-12 C", "ab-12-C"}, {"AB12C", "AB-12-C"}, {" AB", "-AB"},
        {"AB ", "AB"},         {"A*12", "A*12"},       {"ÄB12", "ÄB-12"},    {"", ""},
        {"***", "***"},        {"a.b", "a-b"},
    };
    for (auto [in, out] : cases) {
        CStr200 s(in);
        HyphenateAlnumGroups(s);
        EXPECT_STREQ(s.GetText(), out) << in;
        CStr2000 l(in);
        HyphenateAlnumGroups2000(l);
        EXPECT_STREQ(l.GetText(), out) << in;
    }
}

// The routine the table form stands beside: FoldKey with the search map in a
// buffer of capacity cap.
std::string FoldKeyForSearch(const std::string& text, int cap)
{
    // One byte past cap, zero-filled, so the copied text is always followed by a NUL.
    std::vector<char> b(size_t(cap) + 1, 0);
    std::copy(text.begin(), text.end(), b.begin());
    base::cstr_core::Buf buf{b.data(), int(text.size()), cap};
    // The result length is read back from buf.len, which FoldKey updates.
    base::cstr_core::FoldKey(buf, SearchFoldMap.data(), base::cstr_core::FoldLimit::kWhileRoom);
    return std::string(b.data(), size_t(buf.len));
}

std::string TableFold(const std::string& text, int cap)
{
    // Bytes behind the room the fold may use are checked to stay untouched.
    const size_t room = size_t(std::min<int>(2 * int(text.size()), cap));
    std::vector<char> out(room + 8, '#');
    const int n = base::SearchFoldText(text.data(), int(text.size()), out.data(), cap);
    for (size_t i = room; i < out.size(); ++i)
        EXPECT_EQ(out[i], '#') << "written past the capacity";
    return std::string(out.data(), size_t(n));
}

TEST(SearchFoldTable, EveryByteFoldsAsFoldKeyFoldsIt)
{
    const base::SearchFoldTable& t = base::SearchFoldBytes();
    // Starts at 1 because a zero byte ends a text.
    for (int c = 1; c < 256; ++c) {
        // Alone, between letters, and first (where 0xF8 empties the text) and
        // last (where blanks are trimmed).
        for (const std::string& text : {std::string(1, char(c)), "x" + std::string(1, char(c)) + "y",
                                        std::string(1, char(c)) + "ab", "ab" + std::string(1, char(c))})
            EXPECT_EQ(TableFold(text, 2000), FoldKeyForSearch(text, 2000)) << std::hex << c;
        unsigned char expected[2] = {0, 0};
        // SearchFold writes one or two bytes and returns how many, so the table's second byte is
        // compared only when the width is 2.
        const int width = SearchFold(static_cast<unsigned char>(c), expected);
        EXPECT_EQ(t.width[c], width) << std::hex << c;
        EXPECT_EQ(t.bytes[c][0], expected[0]) << std::hex << c;
        if (width == 2) {
            EXPECT_EQ(t.bytes[c][1], expected[1]) << std::hex << c;
        }
    }
}

TEST(SearchFoldTable, RandomTextsFoldAsFoldKeyFoldsThemAtEveryCapacity)
{
    // Texts drawn from letters, blanks, umlauts and ligatures (which spell out
    // to two letters) and any other byte, at lengths up to the capacity, so
    // that the expansions run out of room part way in many of them.
    const std::string umlauts = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\x8C\x9C\x9F\xFF\xC5\xC6\xE5\xE6\xD8\xF8";
    // A fixed seed makes every failing case repeat on the next run.
    std::mt19937 rng(53);
    for (const int cap : {1, 2, 3, 5, 8, 20, 63, 200, 2000}) {
        for (int round = 0; round < 400; ++round) {
            // Lengths run from 0 to cap inclusive.
            const int n = int(rng() % uint32_t(cap + 1));
            std::string text;
            for (int i = 0; i < n; ++i) {
                const uint32_t kind = rng() % 4;
                char c = 0;
                if (kind == 0)
                    c = umlauts[rng() % umlauts.size()];
                else if (kind == 1)
                    c = ' ';
                else if (kind == 2)
                    c = char('a' + rng() % 26);
                else
                    c = char(1 + rng() % 255);
                text += c;
            }
            // ASSERT stops at the first mismatch so one bad capacity does not flood the output.
            ASSERT_EQ(TableFold(text, cap), FoldKeyForSearch(text, cap)) << "cap " << cap << " length " << n;
        }
    }
    // Texts of bytes below 0x80 (folded many bytes at a time), now and then an
    // umlaut late in them, ending at a NUL placed anywhere or at their length.
    for (int round = 0; round < 4000; ++round) {
        const int n = 1 + int(rng() % 70);
        std::string text;
        for (int i = 0; i < n; ++i)
            text += char(1 + rng() % 127);
        if (rng() % 4 == 0)
            text[rng() % text.size()] = umlauts[rng() % umlauts.size()];
        std::string stored = text;
        if (rng() % 2 == 0)
            stored[rng() % stored.size()] = 0;
        // SearchFoldText is given the full length n but must stop at a NUL, so the reference fold
        // gets the text cut there.
        const std::string upToNul = stored.substr(0, stored.find('\0'));
        // The room is 2 * n because the capacity of 2000 is never reached with n at most 70.
        std::vector<char> out(size_t(2 * n) + 8, '#');
        const int length = base::SearchFoldText(stored.data(), n, out.data(), 2000);
        ASSERT_EQ(std::string(out.data(), size_t(length)), FoldKeyForSearch(upToNul, 2000)) << "round " << round;
        for (size_t i = size_t(2 * n); i < out.size(); ++i)
            ASSERT_EQ(out[i], '#') << "written past the room at round " << round;
    }
    // Texts of only expanding bytes at and around half the capacity.
    for (const int n : {999, 1000, 1001, 1500, 2000}) {
        // 1000 expanding bytes fill the 2000-byte capacity exactly; 999 and 1001 fall just under
        // and over it.
        const std::string text(size_t(n), '\xE4');
        EXPECT_EQ(TableFold(text, 2000), FoldKeyForSearch(text, 2000)) << n;
    }
}

TEST(HyphenateAlnumGroups, CutsAtTheCapacity)
{
    std::string alternating;
    for (int i = 0; i < 100; ++i)
        alternating += i % 2 ? "1" : "a";
    // 100 alternating letters and digits need a hyphen between each pair, 199 bytes, which fits in
    // 200.
    CStr200 s(alternating.c_str());
    HyphenateAlnumGroups(s);
    EXPECT_EQ(s.Length(), 199);  // 100 characters, 99 hyphens
    // Doubling to 200 characters would need 399 bytes, so the result is cut at 200 with a NUL at
    // index 200.
    alternating += alternating;
    s.Assign(alternating.c_str());
    HyphenateAlnumGroups(s);
    EXPECT_EQ(s.Length(), 200);
    EXPECT_EQ(s.GetText()[200], 0);
}

}  // namespace
