// The text source: its format, the check that it holds every text number the
// code uses (each once), and the table the build makes from it.
#include "tables/language/languagesource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>

#include "support/campaign_size.h"
#include "tables/language/language_fixture.h"
#include "tables/language/textnumbers.h"
#include "tables/open/open.h"
#include "tables/structure/anker.h"

namespace {

// Reads the whole file in binary mode, so the parser sees the source's line endings unchanged.
std::string ReadHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One source with good lines and one fault on each later line. CRLF and LF line endings both
// parse, and comment and empty lines give no entry. Each faulty line is left out of the entries
// and reported with its 1-based line.
TEST(LanguageSource, ParsesEntriesAndNamesEveryFaultWithItsLine)
{
    const tables::LanguageSource s = tables::ParseLanguageSource(
        "# Kommentar\r\n"
        "1\tErster Text\r\n"
        "\r\n"
        "23\tFehler Nr. %1:~\\n\r\n"
        "24\t\xC3\x9C"
        "bergr\xC3\xB6\xC3\x9F"
        "e \xE2\x82\xAC\n"  // UTF-8
        "1\tnoch einmal\n"
        "20000\tzu groß\n"
        "x5\tkeine Zahl\n"
        "25 Leerzeichen statt Tab\n"
        "26\t\n"
        "27\t" +
        std::string(801, 'a') +
        "\n"
        "28\tBuchstabe \xe2\x82\xbd außerhalb\n");
    // Only the first three good lines become entries. The second use of number 1 is reported and
    // does not replace the first.
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].number, 1u);
    EXPECT_EQ(s.entries[0].text, "Erster Text");
    // The text is kept as written, backslash sequence included; the expansion comes only at load
    // time, which is why a later test runs AppendEscaped on each text.
    EXPECT_EQ(s.entries[1].text, "Fehler Nr. %1:~\\n");
    // UTF-8 in the source comes out as single code page 1252 bytes, and line counts the source
    // line the entry came from.
    EXPECT_EQ(s.entries[2].text,
              "\xDC"
              "bergr\xF6\xDF"
              "e \x80");  // code page 1252
    EXPECT_EQ(s.entries[2].line, 5);
    // A number with a letter in front and a number followed by blanks instead of a tab give the
    // same error.
    const std::vector<std::string> errors = {
        "line 6: number 1 given twice",
        "line 7: number 20000 outside 0..19999",
        "line 8: no number and tab",
        "line 9: no number and tab",
        "line 10: number 26 without text",
        "line 11: text longer than 800 bytes",
        "line 12: a character outside code page 1252",
    };
    EXPECT_EQ(s.errors, errors);
}

// Runs the scanner on a made-up text. It finds literals, both branches of a conditional, the first
// argument of a member call, local and global constants, and every element of a subscripted array.
// It finds nothing from the variable, the call in a comment or the call inside a string literal.
TEST(LanguageSource, ScannerFindsTheNumbersOfTextCalls)
{
    const std::map<std::string, std::vector<int>> global = {{"kFromElsewhere", {77}}};
    const std::string code = R"src(
        constexpr int kLocal = 604;
        constexpr int kDays[3] = {41, 42, 43};
        void F(CStr1000& s, int n, bool b) {
            GetLanguageText(12);
            LoadTextSubst(s, 69, "a");
            s.AppendText(13);
            AppendText(s, kLocal);
            ShowErrorNumber(b ? 807 : 806, 1, rec);
            GetLanguageText(kDays[n]);
            DB_Fehlermeldung(kFromElsewhere, rec, "x");
            GetLanguageText(n);             // a variable: passed over
            // GetLanguageText(99) in a comment
            Show("GetLanguageText(98)");
        }
    )src";
    std::vector<int> found;
    // With engineResults false, no return codes are gathered here.
    for (const langtest::TextUse& u : langtest::FindTextNumberUsesIn(code, "f.cpp", global, false))
        found.push_back(u.number);
    std::sort(found.begin(), found.end());
    // Sorted before the comparison, since uses come out per function in kFunctions order and not
    // in text order.
    EXPECT_EQ(found, (std::vector<int>{12, 13, 41, 42, 43, 69, 77, 604, 806, 807}));

    // The storage layer's error records: declared, or in place in a call.
    std::vector<int> records;
    // Each record adds its nonzero values among the first three; the 0 and the trailing flags are
    // left out. The in-place record is found as the sixth argument of HostRead.
    for (const auto& u : langtest::FindTextNumberUsesIn(
             "void H() {\n  storage::HostIoErrors e{297, 281, 282, true};\n  storage::HostIoErrors f{0, 292, 207, "
             "false};\n  return storage::HostRead(h, name, dest, kAt, n,\n      {288, 286, 287, true}, ctx);\n}",
             "h.cpp", {}, false))
        records.push_back(u.number);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<int>{207, 281, 282, 286, 287, 288, 292, 297}));

    std::vector<int> results;
    // With engineResults set, both the returned literal and the kErr constant count as result
    // codes.
    for (const auto& u :
         langtest::FindTextNumberUsesIn("int G() { return 512; }\nconstexpr int kErrX = 175;", "g.cpp", {}, true))
        results.push_back(u.number);
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{175, 512}));
}

// Holds the real source against the whole tree. An empty error list means no number is given twice
// and no line is faulty. Only the first place of each missing number is kept, so the failure
// message lists each number once, in number order.
TEST(LanguageSource, HoldsEveryTextNumberTheCodeUsesEachOnce)
{
    const tables::LanguageSource s = tables::ParseLanguageSource(ReadHost(KV_LANGUAGE_SOURCE));
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    std::set<int> held;
    for (const tables::LanguageSourceEntry& e : s.entries)
        held.insert(static_cast<int>(e.number));
    std::map<int, std::string> missing;
    for (const langtest::TextUse& u : langtest::FindTextNumberUses(KV_SOURCE_DIR))
        if (!held.count(u.number) && !missing.count(u.number))
            missing[u.number] = u.where;
    std::string list;
    for (const auto& [n, where] : missing)
        list += std::to_string(n) + " (" + where + ")\n";
    EXPECT_EQ(list, "") << "text numbers the code uses but the source lacks";
}

// Mutated sources (bytes flipped, inserted, removed, lines doubled) never crash
// the parser, and what it accepts keeps its promises: each number once, within
// the index, a text that fits the main text field. KV_LANGUAGE_FUZZ_COUNT raises
// the number of mutations for a hand run.
TEST(LanguageSource, MutatedSourcesKeepTheParsersPromises)
{
    const std::string original = ReadHost(KV_LANGUAGE_SOURCE);
    ASSERT_FALSE(original.empty());
    // The fixed seed makes every run with the same count repeat the same mutations.
    const int count = int(kvtest::CampaignCount("KV_LANGUAGE_FUZZ_COUNT", 300));
    std::mt19937 random(20261213u);
    for (int i = 0; i < count; ++i) {
        std::string s = original;
        // Each mutation makes one to eight edits at random positions and stops early if the text
        // becomes empty.
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = random() % s.size();
            switch (random() % 4) {
                case 0:
                    s[at] = static_cast<char>(random());
                    break;
                case 1:
                    // The insert picks from a tab, a newline, the digits and two high bytes. % 15
                    // also reaches the literal's terminating zero, so a NUL byte can be inserted
                    // too.
                    s.insert(at, 1, "\t\n0123456789\xC3\xFF"[random() % 15]);
                    break;
                case 2:
                    // Removes 1 to 40 bytes; erase stops at the end of the string.
                    s.erase(at, 1 + random() % 40);
                    break;
                default: {
                    // Puts a copy of the line around at, with its newline, in front of that line,
                    // which gives duplicate numbers for the parser to refuse.
                    const size_t start = s.rfind('\n', at);
                    const size_t end = s.find('\n', at);
                    const size_t from = start == std::string::npos ? 0 : start + 1;
                    s.insert(from, s.substr(from, (end == std::string::npos ? s.size() : end + 1) - from));
                }
            }
        }
        // Whatever the mutation, each accepted entry must keep the parser's rules: a unique number
        // below 20000 and a non-empty text of at most 800 bytes. The first broken mutation ends
        // the test and is named by its index.
        const tables::LanguageSource parsed = tables::ParseLanguageSource(s);
        std::set<uint32_t> numbers;
        for (const tables::LanguageSourceEntry& e : parsed.entries) {
            ASSERT_TRUE(numbers.insert(e.number).second) << "mutation " << i;
            ASSERT_LT(e.number, 20000u);
            ASSERT_FALSE(e.text.empty());
            ASSERT_LE(e.text.size(), 800u);
        }
    }
}

class MadeLanguageTable : public langtest::LanguageFixture {};

TEST_F(MadeLanguageTable, OpensAsAnOrdinaryTableAndHoldsEveryTextOfTheSource)
{
    const tables::LanguageSource s = tables::ParseLanguageSource(ReadHost(KV_LANGUAGE_SOURCE));
    ASSERT_FALSE(s.entries.empty());
    // The table built from the source is copied into the fixture's folder and loaded from there.
    // The record count must equal the number of entries, and no text may be missing.
    std::filesystem::copy_file(std::string(KV_LANGUAGE_DIR) + "/KorvSRes.IDA", dir_ / "KorvSRes.IDA");
    base::LanguageLoadResult r;
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), &r));
    EXPECT_EQ(r.records, static_cast<int32_t>(s.entries.size()));
    EXPECT_EQ(r.missing, 0);
    for (const tables::LanguageSourceEntry& e : s.entries) {
        CStr1000 expected;
        // The expected text is the source text passed through AppendEscaped, with each %$ replaced
        // by the fixed name the load puts in its place.
        expected.AppendEscaped(e.text.c_str(), static_cast<int>(e.text.size()));
        std::string text = expected.GetText();
        for (size_t p; (p = text.find("%$")) != std::string::npos;)
            text.replace(p, 2, "KorvandiStarter 3.0");
        EXPECT_EQ(GetLanguageText(static_cast<int>(e.number)), text) << "text " << e.number;
    }
}

// The texts built into the programs (for a start without a usable table) are
// the source's, in its order, and give the same texts as a load of the made
// table.
TEST_F(MadeLanguageTable, BuiltInTextsAreTheSourcesAsALoadGivesThem)
{
    const tables::LanguageSource s = tables::ParseLanguageSource(ReadHost(KV_LANGUAGE_SOURCE));
    const std::span<const base::BuiltInText> builtIn = base::BuiltInGermanTexts();
    // The built-in list must match the source entry by entry, in number, raw text and order.
    ASSERT_EQ(builtIn.size(), s.entries.size());
    for (size_t i = 0; i < builtIn.size(); ++i) {
        EXPECT_EQ(builtIn[i].number, s.entries[i].number);
        EXPECT_EQ(std::string(builtIn[i].text), s.entries[i].text) << "text " << s.entries[i].number;
    }
    std::filesystem::copy_file(std::string(KV_LANGUAGE_DIR) + "/KorvSRes.IDA", dir_ / "KorvSRes.IDA");
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str()));
    // Texts are read from the loaded table before the pool is reloaded from the built-in list, and
    // then compared number by number.
    std::map<int, std::string> loaded;
    for (const tables::LanguageSourceEntry& e : s.entries)
        loaded[static_cast<int>(e.number)] = GetLanguageText(static_cast<int>(e.number));
    ASSERT_TRUE(base::LanguagePool_LoadBuiltIn(builtIn));
    for (const auto& [n, text] : loaded)
        EXPECT_EQ(GetLanguageText(n), text) << "text " << n;
    // After the built-in load, a number with no text gives ERROR with the number padded to five
    // digits.
    EXPECT_STREQ(GetLanguageText(2), "ERROR(00002)");  // no text of its own in the source
    base::LanguagePool_Reset();
}

TEST_F(MadeLanguageTable, CarriesItsStructureAnchorSoACheckedOpenFindsNothingToDo)
{
    // The launcher opens the table with the structure check installed: a table
    // without its anchor would get one written (and a box) at every start.
    std::filesystem::copy_file(std::string(KV_LANGUAGE_DIR) + "/KorvSRes.IDA", dir_ / "KorvSRes.IDA");
    // The structure check stays installed only for the load. It is removed before any ASSERT can
    // end the test with the check still in place.
    tables::InstallStructureCheck();
    base::LanguageLoadResult r;
    const bool loaded = tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), &r);
    tables::SetStructureCheck(nullptr);  // back to the check that reports no change
    ASSERT_TRUE(loaded);
    EXPECT_GT(r.records, 0);  // no box: the fixture fails on any
}

TEST_F(MadeLanguageTable, BuildMakesTheTableAnewOverAnOldOne)
{
    // A second build over an existing table replaces it. Text 6 from the first build is gone, text
    // 5 has its new value, and one record is left.
    ASSERT_TRUE(tables::BuildLanguageTable(folder_.c_str(), {{5, "alt", 1}, {6, "weg", 2}}));
    ASSERT_TRUE(tables::BuildLanguageTable(folder_.c_str(), {{5, "neu", 1}}));
    base::LanguageLoadResult r;
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), &r));
    EXPECT_EQ(r.records, 1);
    EXPECT_STREQ(GetLanguageText(5), "neu");
    EXPECT_FALSE(base::HasLanguageText(6));
}

}  // namespace
