// The language table: its layout, the language choice, loading the chosen
// language's texts (variants, '$', chains, extra texts, numbers beyond the index),
// the record status and the stored escapes.
#include "tables/language/languagetable.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/messages/message.h"
#include "base/startup/startup.h"
#include "platform/files/file.h"
#include "storage/dictionary/catalogue.h"
#include "support/exit_trap.h"
#include "support/scoped_env.h"
#include "tables/language/language_fixture.h"
#include "ui/boxes/message_box.h"

namespace {

using langtest::LanguageFixture;

// Each test starts from the fixture's reset engine, an empty language pool, no loaded language
// (255) and session 0, with folder_ naming a fresh temporary folder that ends in a slash.
class LanguageTableTest : public LanguageFixture {};

// The defined table must match the stored layout. Four leading fields come first, at offsets 0, 4,
// 45 and 46. Then come ten fields per language for languages 0 to 28, each language taking 1705
// bytes from offset 47.
TEST_F(LanguageTableTest, DefinitionHasTheRecordLayoutOfTheStoredFile)
{
    auto record = std::make_unique<LanguageRecord>();
    // The table just defined is the dictionary's last one, hence DBI_AnzahlTabellen - 1 below.
    ASSERT_TRUE(DefineLanguageTable(*record, folder_.c_str(), true));
    const TabDef& t = Tab(storage::Dict().DBI_AnzahlTabellen - 1);
    ASSERT_EQ(storage::FieldsOf(t), static_cast<uint32_t>(tables::kLanguageFieldCount));
    // Case numbers count from the table's first field, so k is mapped into the dictionary's global
    // field list.
    auto field = [&](uint32_t k) -> const FeldDef& { return Feld(t.firstField + k); };
    struct Case {
        uint32_t field;
        uint32_t offset;
        uint32_t length;
        const char* what;
    };
    // Language L's field k (0 to 9) is field 4 + 10·L + k, and its block starts at 47 + 1705·L.
    // Text 1 lies five bytes into the block with 800 bytes, and the comment closes it: 1452 + 300
    // = 1752 = 47 + 1705. For language 28, text 1 is field 289 at 47 + 47740 + 5 = 47792. The last
    // field ends at 47 + 1705·29 = 49492.
    const Case cases[] = {
        {0, 0, 4, "LfdNr"},
        {1, 4, 41, "IDBezeich"},
        {2, 45, 1, "Status"},
        {3, 46, 1, "MitSprachID"},
        {4, 47, 1, "change mark of text 1, language 0"},
        {9, 52, 800, "text 1 of language 0 with its default length"},
        {13, 1452, 300, "comment of language 0"},
        {14, 47 + 1705, 1, "first field of language 1"},
        {4 + 10 * 28 + 5, 47 + 1705 * 28 + 5, 800, "text 1 of language 28"},
        {293, 49492 - 300, 300, "the last field: comment of language 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(field(c.field).offset, c.offset);
        EXPECT_EQ(field(c.field).length, c.length);
    }
    // Made current before DB_Close, the same order StoreRecords uses, so the defined table is
    // closed again.
    storage::Dict().DBI_AktTabelle = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    DB_Close(CallCodeRec(0));
}

// Case does not matter, and a longer code counts by its first two letters ("ENGLISH" gives 2). A
// one-letter, empty, null or unknown code gives 0, the German index. "DA" and "dk" both give 26.
TEST_F(LanguageTableTest, LanguageIndexOfCodes)
{
    struct Case {
        const char* code;
        uint8_t index;
    };
    const Case cases[] = {
        {"DE", 0},  {"en", 2},  {"En", 2},  {"XY", 0},  {"E", 0},   {"", 0},        {nullptr, 0},
        {"DA", 26}, {"dk", 26}, {"D2", 28}, {"FI", 23}, {"SV", 25}, {"ENGLISH", 2}, {"ru", 22},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIndex(c.code), c.index) << (c.code ? c.code : "(null)");
}

// Session 0 reads LandA, LandB and Variante, while session 2 reads only the keys with the suffix
// 2. The variant is taken from its first character, and 4 gives 0.
TEST_F(LanguageTableTest, ReadLanguageChoiceFromTheProfile)
{
    struct Case {
        const char* lines;
        uint8_t session;
        tables::LanguageChoice expected;
        const char* why;
    };
    const Case cases[] = {
        {"LandA=\r\nLandB=\r\n", 0, {0, 0, 0}, "both empty give German"},
        {"LandA=en\r\nLandB=fr\r\n", 0, {2, 3, 0}, "lower case codes"},
        {"LandA=XY\r\n", 0, {0, 0, 0}, "an unknown code gives German"},
        {"LandA=en\r\nLandA2=it\r\nLandB2=nl\r\nVariante2=3\r\n", 2, {6, 1, 3}, "session 2 reads its own keys"},
        {"LandA=en\r\nVariante=1\r\n", 2, {0, 0, 0}, "session 2 ignores the keys without suffix"},
        {"Variante=2x\r\n", 0, {0, 0, 2}, "only the first character of the variant counts"},
        {"Variante=4\r\n", 0, {0, 0, 0}, "variant 4 is none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // SessionNr picks the key suffix; the fixture's destructor sets it back to 0.
        SessionNr = c.session;
        // Profile rewrites the same Test.Ini each time, so each case sees only its own lines under
        // [Sprache].
        const std::string file = Profile(c.lines);
        const tables::LanguageChoice got = ReadLanguageChoice(file.c_str(), "Sprache");
        EXPECT_EQ(got.languageA, c.expected.languageA);
        EXPECT_EQ(got.languageB, c.expected.languageB);
        EXPECT_EQ(got.variant, c.expected.variant);
        // The read also leaves the variant in the global LanguageVariant.
        EXPECT_EQ(LanguageVariant(), c.expected.variant);
    }
}

// Language A is English (2) and B is French (3). Each record's text comes from A, else from B,
// else from German.
TEST_F(LanguageTableTest, LoadsTheChosenLanguageWithFallbacksAndClosesTheTable)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(10, {{0, "Datei"}, {2, "File"}}));
    records.push_back(Rec(11, {{0, "Nur deutsch"}}));
    records.push_back(Rec(12, {{0, "Drei"}, {3, "Trois"}}));
    records.push_back(Rec(13, {{0, "Titel: %$ (%$)"}, {2, "Title: %$"}}));
    records.push_back(Rec(14, {{0, "Leer~am~Ende~"}, {2, "a~b\\nc\\td"}}));
    StoreRecords(records);
    // Counted after StoreRecords has closed its table, so the load must leave the count as it
    // found it.
    const uint16_t tablesBefore = storage::Dict().DBI_AnzahlTabellen;

    // An empty needle matches any text, so the one box expected, the count of missing texts, may
    // say anything; it is answered OK.
    boxes_.ExpectContaining("", ui::IDOK);  // two records lack English
    base::LanguageLoadResult r;
    const std::string file = Profile("LandA=en\r\nLandB=fr\r\n");
    ASSERT_TRUE(tables::LoadLanguageTable(3000, file.c_str(), "Sprache", folder_.c_str(), &r));
    // Records 11 and 12 have no English text, hence 2 missing of the 5 records read.
    EXPECT_EQ(r.records, 5);
    EXPECT_EQ(r.missing, 2);
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tablesBefore);  // closed and given up again
    EXPECT_EQ(tables::LoadedLanguage(), 2);
    EXPECT_STREQ(GetLanguageText(10), "File");
    EXPECT_STREQ(GetLanguageText(11), "Nur deutsch");  // neither A nor B: German
    EXPECT_STREQ(GetLanguageText(12), "Trois");        // language B
    // Only the English text is used, with its one "%$" replaced by the program title; the German "
    // (%$)" never appears.
    EXPECT_STREQ(GetLanguageText(13), "Title: KorvandiStarter 3.0");
    // '~' stands for a space, "\n" for CR LF, and "\t" for a space followed by a tab. These are
    // the same forms EscapeLanguageText writes below.
    EXPECT_STREQ(GetLanguageText(14), "a b\r\nc \td");
    // A number with no record gives ERROR and the number in five digits.
    EXPECT_STREQ(GetLanguageText(15), "ERROR(00015)");
}

// Record 1 holds the box's template, with %1 for the language's name and %2 for the count. Record
// 1602's German text is the name shown for English. Records 1 and 1602 lack English while 20 has
// it, so the count is 2.
TEST_F(LanguageTableTest, MissingTextsAreCountedInOneBoxWithTheLanguageName)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(1, {{0, "In %1 fehlen %2 Texte."}}));
    records.push_back(Rec(1602, {{0, "Englisch"}}));
    records.push_back(Rec(20, {{0, "A"}, {2, "A"}}));
    StoreRecords(records);
    boxes_.Expect("In Englisch fehlen 2 Texte.", ui::IDOK);
    const std::string file = Profile("LandA=EN\r\n");
    ASSERT_TRUE(tables::LoadLanguageTable(3000, file.c_str(), "Sprache", folder_.c_str()));
}

TEST_F(LanguageTableTest, VariantTextsAndTheDollarMark)
{
    // Slot 1 holds the main text and slots 2 to 4 hold variants 1 to 3, so slot 3 is variant 2.
    auto r = Rec(30, {{0, "Haupttext"}});
    r->SetText(0, 3, "$");  // variant 2: a variant without text
    r->SetText(0, 4, "Variante~drei");
    auto plain = Rec(31, {{0, "Nur Haupttext"}});
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(std::move(r));
    records.push_back(std::move(plain));
    StoreRecords(records);
    struct Case {
        const char* variant;
        const char* text30;
        const char* why;
    };
    // Variant 1 is never set and falls back to text 1; record 31 has no variants and gives text 1
    // in every case.
    const Case cases[] = {
        {"0", "Haupttext", "no variant"},
        {"1", "Haupttext", "variant 1 is empty: text 1"},
        {"2", "", "variant 2 starts with '$': an empty text, not text 1"},
        {"3", "Variante drei", "variant 3 unescaped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string file = Profile(std::string("Variante=") + c.variant + "\r\n");
        // Each case reloads the whole table with the variant read from the new profile.
        ASSERT_TRUE(tables::LoadLanguageTable(3000, file.c_str(), "Sprache", folder_.c_str()));
        EXPECT_STREQ(GetLanguageText(30), c.text30);
        EXPECT_STREQ(GetLanguageText(31), "Nur Haupttext");
    }
}

// With a first argument of 0, neither 5000 nor 19999 is loaded; with 3000, both are. In both runs,
// 20000 and 4000000000 are counted as out of range while 4999 is loaded.
TEST_F(LanguageTableTest, ExtraTextsAndNumbersBeyondTheIndex)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(4999, {{0, "unten"}}));
    records.push_back(Rec(5000, {{0, "extra"}}));
    records.push_back(Rec(19999, {{0, "letzte"}}));
    records.push_back(Rec(20000, {{0, "zu gross"}}));
    records.push_back(Rec(4000000000u, {{0, "weit zu gross"}}));
    StoreRecords(records);
    struct Case {
        int32_t extra;
        bool extraLoaded;
    };
    for (const Case c : {Case{0, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.extra);
        base::LanguageLoadResult r;
        ASSERT_TRUE(tables::LoadLanguageTable(c.extra, nullptr, nullptr, folder_.c_str(), &r));
        EXPECT_EQ(r.outOfRange, 2);
        EXPECT_STREQ(GetLanguageText(4999), "unten");
        EXPECT_EQ(base::HasLanguageText(5000), c.extraLoaded);
        EXPECT_EQ(base::HasLanguageText(19999), c.extraLoaded);
        const LanguageTable& t = base::TheLanguageTable();
        // The pool's fill never passes its capacity.
        EXPECT_LE(t.poolUsed, t.poolCapacity);
        EXPECT_GE(t.pool.size, static_cast<uint32_t>(t.poolCapacity));  // the block holds the capacity
    }
}

// Records with MitSprachID 1 keep every language's text. Their index entry is negative and marks a
// chain that FindInChain searches by language.
TEST_F(LanguageTableTest, AllLanguageRecordsBecomeChains)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(40, {{0, "Null"}, {2, "Zwei"}, {5, "Fuenf"}}, true));
    records.push_back(Rec(41, {{0, "Null"}, {28, "Achtundzwanzig"}}, true));
    records.push_back(Rec(42, {{3, "Nur drei"}}, true));
    StoreRecords(records);
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str()));
    const LanguageTable& t = base::TheLanguageTable();
    ASSERT_LT(t.index[40], 0);
    struct Case {
        int n;
        int L;
        const char* text;
    };
    // Record 42 has only language 3, yet its German member exists as an empty text. Languages
    // missing from a chain give 0 even beside present ones: 40 has 2 and 5 but not 3 or 6.
    const Case cases[] = {
        {40, 0, "Null"},   {40, 2, "Zwei"},  {40, 5, "Fuenf"},
        {40, 3, nullptr},  {40, 6, nullptr}, {41, 28, "Achtundzwanzig"},
        {41, 27, nullptr}, {42, 0, ""},      {42, 3, "Nur drei"},
    };
    for (const Case& c : cases) {
        // FindInChain gives the text's offset into Bytes(), or 0 when the chain has no member for
        // that language.
        const int32_t at = t.FindInChain(c.n, c.L);
        if (!c.text)
            EXPECT_EQ(at, 0) << c.n << " language " << c.L;
        else
            EXPECT_STREQ(at ? t.Bytes() + at : "<none>", c.text) << c.n << " language " << c.L;
    }
    // Switches the languages on the loaded pool without reloading. With B = 0, a chain lacking A
    // falls back to German.
    base::LanguagePool_SetLanguages(5, 0);
    EXPECT_STREQ(GetLanguageText(40), "Fuenf");
    base::LanguagePool_SetLanguages(3, 0);
    EXPECT_STREQ(GetLanguageText(40), "Null");  // no text of language 3: German
}

TEST_F(LanguageTableTest, PrivateCopyLeavesTheInstallationAsItIs)
{
    // A folder without the table: nothing loaded, no question, no file made.
    EXPECT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), nullptr,
                                          tables::LanguageTableUse::kPrivateCopy));
    // With no KorvSRes.IDA in the folder, the private-copy load still returns true, loads nothing
    // and creates no file there.
    EXPECT_FALSE(base::HasLanguageText(10));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(10, {{0, "Datei"}}));
    StoreRecords(records);
    // The index files are removed so the load must do without them; afterwards no index file may
    // reappear in the folder.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        if (e.path().extension() == ".IDX")
            std::filesystem::remove(e.path());
    const std::string before = kvtest::ReadFile(dir_ / "KorvSRes.IDA");
    EXPECT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), nullptr,
                                          tables::LanguageTableUse::kPrivateCopy));
    EXPECT_STREQ(GetLanguageText(10), "Datei");
    // The table file is unchanged byte for byte, and below it must be the only file in the folder.
    EXPECT_TRUE(kvtest::ReadFile(dir_ / "KorvSRes.IDA") == before);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"KorvSRes.IDA"});
}

TEST_F(LanguageTableTest, AReadOnlyTableLoadsThroughAWritablePrivateCopy)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(10, {{0, "Datei"}}));
    StoreRecords(records);
    const std::string table = dir_ / "KorvSRes.IDA";
    const std::string before = kvtest::ReadFile(table);
    const auto time = std::filesystem::last_write_time(table);
    // Even with the table read-only, the load succeeds and leaves the file's bytes, write time and
    // read-only attribute as they were.
    ASSERT_TRUE(platform::SetFileAttributes(table, platform::kAttrReadOnly));
    EXPECT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), nullptr,
                                          tables::LanguageTableUse::kPrivateCopy));
    EXPECT_STREQ(GetLanguageText(10), "Datei");
    EXPECT_TRUE(kvtest::ReadFile(table) == before);
    EXPECT_EQ(std::filesystem::last_write_time(table), time);
    EXPECT_NE(platform::GetFileAttributes(table) & platform::kAttrReadOnly, 0u);
}

TEST_F(LanguageTableTest, PrivateCopiesLeftBehindAreRemovedByALaterLoad)
{
    namespace fs = std::filesystem;
    kvtest::TempDir elsewhere;
    kvtest::TempDir temp;
    // For this scope TMPDIR points at temp, so the load makes and looks for its copies there.
    kvtest::ScopedEnv tmpdir("TMPDIR", temp.str().c_str());
    const std::string stale = temp / "kv-texts-0badc0de";
    const std::string fresh = temp / "kv-texts-00c0ffee";
    const std::string cutShort = temp / "kv-texts-0000abcd";
    const std::string otherCase = temp / "KV-Texts-0000beef";
    for (const std::string& f : {stale, fresh, cutShort, otherCase}) {
        fs::create_directory(f);
        kvtest::WriteFile(f + "/KorvSRes.IDA", "left behind");
    }
    // A load ended before it made its copy writable; another one in the middle of
    // its copy.
    fs::permissions(stale + "/KorvSRes.IDA", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // cutShort has no table, only a partial .kvcopy- file, like a copy broken off midway; it must
    // still be removed.
    fs::remove(cutShort + "/KorvSRes.IDA");
    kvtest::WriteFile(cutShort + "/.kvcopy-Ab12Cd", "part of a copy");
    // An old link bearing the name leads to someone else's folder: neither the
    // link nor what lies behind it is a copy of ours.
    kvtest::WriteFile(elsewhere / "KorvSRes.IDA", "not ours");
    // The link's name fits the pattern, but the link stays and nothing behind it is touched.
    fs::create_directory_symlink(elsewhere.path(), temp / "kv-texts-0000111e");
    // The link's target is aged too, so only its lying behind a link spares it. fresh keeps its
    // current time and so counts as recent.
    for (const std::string& f : {stale, cutShort, otherCase, elsewhere.str()})
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::minutes(11));
    // A plain file with the prefix is not a folder and stays.
    kvtest::WriteFile(temp / "kv-texts-file", "not a folder");

    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(10, {{0, "Datei"}}));
    StoreRecords(records);
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), nullptr,
                                          tables::LanguageTableUse::kPrivateCopy));
    EXPECT_STREQ(GetLanguageText(10), "Datei");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The stale copies went (the name counts without regard to case), a recent one
    // (another process's load), the file and the link stay, and the load's own copy
    // is gone again.
    EXPECT_EQ(names, (std::vector<std::string>{"kv-texts-0000111e", "kv-texts-00c0ffee", "kv-texts-file"}));
    EXPECT_EQ(kvtest::ReadFile(elsewhere / "KorvSRes.IDA"), "not ours");
}

// A damaged table whose open ends the process: the private copy goes with the
// end, whether the caller's exit hook turns it into an exception (as the
// launcher's load does) or the process ends at once.
TEST_F(LanguageTableTest, ThePrivateCopyOfATableWhoseOpenEndsTheProcessGoesWithTheEnd)
{
    namespace fs = std::filesystem;
    std::vector<std::unique_ptr<LanguageRecord>> records;
    records.push_back(Rec(10, {{0, "Datei"}}));
    StoreRecords(records);
    // Overwrites the table's first 4096 bytes so that opening it ends the process.
    std::string bytes = kvtest::ReadFile(dir_ / "KorvSRes.IDA");
    for (size_t i = 0; i < 4096 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ i);
    kvtest::WriteFile(dir_ / "KorvSRes.IDA", bytes);
    // With the index files gone, the open has to work from the damaged table itself.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        if (e.path().extension() == ".IDX")
            fs::remove(e.path());
    // Every box answered with its default, none stops the test.
    class AnyBoxes : public ui::MessageBoxBackend {
    public:
        // Each box gets its type's default answer, so no box blocks or fails the test.
        int Show(const ui::BoxRequest& request) override { return ui::DefaultAnswer(request.type); }
    } any;
    kvtest::TempDir temp;
    kvtest::ScopedEnv tmpdir("TMPDIR", temp.str().c_str());
    // Lists what lies in TMPDIR, where the private copy is made.
    const auto copies = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(temp.path()))
            names.push_back(e.path().filename().string());
        return names;
    };

    // The process's end at once, in a child: nothing is left in TMPDIR.
    EXPECT_EXIT(
        {
            ui::SetMessageBoxBackend(&any);
            tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), nullptr,
                                      tables::LanguageTableUse::kPrivateCopy);
            std::_Exit(99);  // the load came back: not the road this test is about
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 99; }, "");
    // front() is only reached when the expectation fails, and then the list is not empty.
    EXPECT_TRUE(copies().empty()) << copies().front();

    // The end turned into an exception by the exit hook.
    ui::MessageBoxBackend* before = ui::SetMessageBoxBackend(&any);
    bool ended = false;
    {
        // While the trap lives, an exit throws ExitCalled instead of ending the process.
        kvtest::ScopedExitTrap trap;
        try {
            tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str(), nullptr,
                                      tables::LanguageTableUse::kPrivateCopy);
        } catch (const kvtest::ExitCalled&) {
            ended = true;
        }
    }
    ui::SetMessageBoxBackend(before);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(copies().empty()) << copies().front();
    // The exception left the table half opened; the engine's reset at the end of
    // the test finds a block record still holding its block (one test message).
    watch_.Expect(1);
}

// With extra 0 the pool starts at its small initial size. One hundred texts of 700 bytes each make
// it grow once.
TEST_F(LanguageTableTest, PoolGrowsFromTheSmallInitialSizeWithoutExtraTexts)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    const std::string text(700, 'x');
    for (uint32_t n = 100; n < 200; ++n)
        records.push_back(Rec(n, {{0, text.c_str()}}));
    StoreRecords(records);
    ASSERT_TRUE(tables::LoadLanguageTable(0, nullptr, nullptr, folder_.c_str()));
    const LanguageTable& t = base::TheLanguageTable();
    EXPECT_EQ(t.grown, 1);  // 70,000 bytes do not fit into 50,000
    for (uint32_t n = 100; n < 200; ++n)
        ASSERT_EQ(std::string(GetLanguageText(static_cast<int>(n))), text) << n;
}

// The loaded pool is a block named Sprachtabelle, flagged as a compaction candidate. It lies
// packed with the other candidates from the arena's start, and its texts stay readable while
// allocations move it.
TEST_F(LanguageTableTest, LoadedPoolIsAMarkedBlockPackedToTheBottomAndSurvivesMoves)
{
    std::vector<std::unique_ptr<LanguageRecord>> records;
    std::vector<std::string> texts;
    for (uint32_t n = 300; n < 340; ++n) {
        texts.push_back("Text " + std::to_string(n) + std::string(n % 50, '-'));
        records.push_back(Rec(n, {{0, texts.back().c_str()}}));
    }
    records.push_back(Rec(399, {{0, "Null"}, {2, "Zwei"}}, true));
    StoreRecords(records);
    // The packing moves the blocks in its way to the used end: the commit must
    // have room for the largest of them (the engine's buffers).
    CMemManager& mm = base::LanguagePool_Manager();
    // A block that lies in front of the pool while it is loaded (its allocation
    // also sets the arena up).
    PtrRec early("Frueh");
    ASSERT_TRUE(mm.Alloc(&early, 64 * 1024, 0, nullptr, "Frueh", nullptr));
    ASSERT_TRUE(mm.ReAlloc(8u << 20, CallCodeRec()));
    ASSERT_TRUE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder_.c_str()));
    // Freed only once the pool was loaded with early lying in front of it.
    mm.Free(&early, 0, 0, 0);

    const LanguageTable& t = base::TheLanguageTable();
    ASSERT_TRUE(t.pool.HasBlock());
    EXPECT_STREQ(t.pool.name, "Sprachtabelle");
    EXPECT_NE(t.pool.flags & base::kPtrCompactCandidate, 0);
    // The marked blocks lie packed from the arena's start, the pool among them.
    const uint8_t* at = mm.Base();
    bool found = false;
    // Walks the live blocks in order up to the pool. Each must be marked and start where the
    // previous one ends, the first at Base().
    for (uint32_t i = 0; i < mm.LiveCount() && !found; ++i) {
        const PtrRec* r = mm.LiveAt(i);
        EXPECT_NE(r->flags & base::kPtrCompactCandidate, 0) << r->name;
        EXPECT_EQ(r->data, at) << r->name;
        at = r->data + r->size;
        found = r == &t.pool;
    }
    EXPECT_TRUE(found);

    // Every allocation now moves every movable block; the texts fetched before
    // stay whole.
    const uint8_t* place = t.pool.data;
    std::vector<std::unique_ptr<PtrRec>> others;
    // However the test ends: the stress off and the other blocks freed in the
    // pool's manager (not the one the fixture installed).
    struct Cleanup {
        CMemManager& mm;
        std::vector<std::unique_ptr<PtrRec>>& blocks;
        // Runs even when an ASSERT returns early, so the stress is switched off and the extra
        // blocks go back to mm.
        ~Cleanup()
        {
            mm.SetMoveStress(false);
            for (auto& r : blocks)
                if (r->HasBlock())
                    mm.Free(r.get(), 0, 0, 0);
        }
    } cleanup{mm, others};
    mm.SetMoveStress(true);
    // Language A becomes 2, so chain record 399 gives its English member.
    base::LanguagePool_SetLanguages(2, 0);
    // a, b and the chain text are fetched before an allocation that moves every movable block, and
    // are compared only after it.
    for (size_t k = 0; k + 1 < texts.size(); k += 2) {
        const char* a = GetLanguageText(300 + static_cast<int>(k));
        const char* b = GetLanguageText(301 + static_cast<int>(k));
        const char* chain = GetLanguageText(399);
        others.push_back(std::make_unique<PtrRec>("Andere"));
        ASSERT_TRUE(mm.Alloc(others.back().get(), 1024, 0, nullptr, "Andere", nullptr));
        EXPECT_EQ(std::string(a), texts[k]);
        EXPECT_EQ(std::string(b), texts[k + 1]);
        EXPECT_STREQ(chain, "Zwei");
    }
    mm.SetMoveStress(false);
    // The allocations moved the pool at least once.
    EXPECT_NE(t.pool.data, place);

    // Reset frees the pool's block and takes it off the manager's live list.
    base::LanguagePool_Reset();
    EXPECT_FALSE(t.pool.HasBlock());
    for (uint32_t i = 0; i < mm.LiveCount(); ++i)
        EXPECT_NE(mm.LiveAt(i), &t.pool);
}

TEST_F(LanguageTableTest, AddTextReplacesTheProgramTitleMarkAndCutsAt2000)
{
    LanguageTable& t = base::TheLanguageTable();
    // Each "%$" becomes the program title while "%-$" stays as it is; the returned value is the
    // text's offset into Bytes().
    const int32_t a = t.AddText("%$-%-$%$");
    EXPECT_STREQ(t.Bytes() + a, "KorvandiStarter 3.0-%-$KorvandiStarter 3.0");
    const std::string longText(2500, 'y');
    // A 2500-character text is kept to its first 2000 characters.
    const int32_t b = t.AddText(longText.c_str());
    EXPECT_EQ(std::strlen(t.Bytes() + b), 2000u);
    EXPECT_GT(a, 0);  // offset 0 is never a text
}

TEST_F(LanguageTableTest, StatusProcedureFollowsTheLoadedLanguage)
{
    struct Case {
        uint8_t loaded;
        bool german;      // text 1 of language 0 set
        bool germanMark;  // its change mark
        bool germanVar;   // text 2 of language 0 set
        bool other;       // text 1 of language 2 set
        bool otherVar;    // text 2 of language 2 set
        bool otherMark;   // change mark of text 1 of language 2
        uint8_t expected;
        const char* why;
    };
    // A value none of the status constants here uses, to show the procedure left the status alone.
    const uint8_t kUnchanged = 77;
    // With nothing loaded the status stays untouched, and with German loaded only German's text 1
    // and its mark count. A variant German has but the loaded language lacks gives NotTranslated
    // despite the mark; with everything present, the mark gives Revise.
    const Case cases[] = {
        {255, true, false, false, false, false, false, kUnchanged, "nothing loaded yet"},
        {0, false, false, false, false, false, false, tables::kLangStatusEmpty, "German empty"},
        {0, true, true, false, false, false, false, tables::kLangStatusRevise, "German changed"},
        {0, true, false, false, false, false, false, tables::kLangStatusSet, "German set"},
        {2, true, false, false, true, false, false, tables::kLangStatusTranslated, "translated"},
        {2, true, false, false, false, false, false, tables::kLangStatusNotTranslated, "text 1 missing"},
        {2, true, false, true, true, false, true, tables::kLangStatusNotTranslated,
         "variant missing wins over the mark"},
        {2, true, false, true, true, true, true, tables::kLangStatusRevise, "translated but marked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty record for number 50; each case sets only the parts its flags name.
        auto r = Rec(50, {});
        r->Status() = kUnchanged;
        if (c.german)
            r->SetText(0, 1, "de");
        r->Mark(0, 0) = c.germanMark;
        if (c.germanVar)
            r->SetText(0, 2, "de2");
        if (c.other)
            r->SetText(2, 1, "en");
        if (c.otherVar)
            r->SetText(2, 2, "en2");
        r->Mark(2, 0) = c.otherMark;
        tables::LoadedLanguage() = c.loaded;
        LanguageStatusProc(r->bytes, 3, 0);
        EXPECT_EQ(r->Status(), c.expected);
    }
}

// Stored form: a space at either end becomes '~', CR LF becomes "\n", and a space before a tab
// becomes "\t". AppendEscaped turns each back.
TEST_F(LanguageTableTest, EscapingRoundTripsThroughTheStoredForm)
{
    struct Case {
        const char* plain;
        const char* stored;
    };
    const Case cases[] = {
        {"Text", "Text"},
        {" vorn und hinten ", "~vorn und hinten~"},
        {"Zeile\r\nZeile", "Zeile\\nZeile"},
        {"a \tb", "a\\tb"},
        {"  ", "~~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char stored[100];
        tables::EscapeLanguageText(c.plain, stored, sizeof stored);
        EXPECT_STREQ(stored, c.stored);
        CStr1000 back;
        back.AppendEscaped(stored, static_cast<int>(std::strlen(stored)));
        EXPECT_STREQ(back.GetText(), c.plain);
    }
    // Six bytes hold "abcd" and the terminator with one byte to spare. That is too little for the
    // two-character "\n", which is left out whole.
    char small[6];
    tables::EscapeLanguageText("abcd\r\n", small, sizeof small);
    EXPECT_STREQ(small, "abcd");  // an escape is never cut in half
}

// A file stands where the folder should be. The load asks whether to make the table (yes), reports
// that it cannot (OK), asks again (no), then returns false.
TEST_F(LanguageTableTest, FailedOpenEndsTheProcessWithTheErrorCode)
{
    // A file in place of the folder: the table cannot be made there.
    kvtest::WriteFile(dir_ / "kein_ordner", "x");
    const std::string folder = dir_ / "kein_ordner/";
    boxes_.ExpectContaining("kein_ordner/KorvSRes.IDA ?", ui::IDYES);
    boxes_.ExpectContaining("kein_ordner/KorvSRes.IDA", ui::IDOK);  // the file cannot be made
    boxes_.ExpectContaining("kein_ordner/KorvSRes.IDA ?", ui::IDNO);
    EXPECT_FALSE(tables::LoadLanguageTable(3000, nullptr, nullptr, folder.c_str()));

    // Installed as the framework's loader, the failure ends the process.
    tables::LanguageTableLoader loader(folder);
    base::LanguageTextLoader* before = base::SetLanguageTextLoader(&loader);
    // The exit becomes an ExitCalled exception carrying the exit code.
    dicttest::ScopedExitThrows exits;
    uint32_t code = 0;
    try {
        LoadLanguageTexts(3000, nullptr, nullptr);
    } catch (const dicttest::ExitCalled& e) {
        code = e.code;
    }
    // Put back before the checks, so a failed expectation does not leave this test's loader
    // installed.
    base::SetLanguageTextLoader(before);
    EXPECT_EQ(code, base::kErrorExitCode);
    EXPECT_NE(code, 0u);
    // Checks that every box expected above was shown.
    boxes_.Verify();
}

}  // namespace
