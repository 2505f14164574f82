// The record interface: the end of a scan, the branch rule of DB_Seek, the key
// variation of DB_Read and the operations without a table check.
#include "tables/records/recordinterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "platform/files/file.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/serverlog.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/globals/globals.h"
#include "tables/open/open.h"
#include "ui/boxes/message_box.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

// Counts calls of the after-read procedure that OpenKunde installs on the table; the fixture
// zeroes it, so each test counts from nothing.
int g_afterReads = 0;
// Ignores its arguments and returns 1 on every call; the tests check only how often it ran.
int32_t CountAfterRead(void*, uint16_t, int32_t)
{
    ++g_afterReads;
    return 1;
}

// The constructor resets open state, the record interface and table globals, and the destructor
// closes every table and resets the engine, so each test starts with no table open.
class RecordInterfaceTest : public dicttest::CatalogueFixture {
protected:
    RecordInterfaceTest()
    {
        tables::ResetOpenState();
        tables::ResetRecordInterface();
        tables::ResetTableGlobals();
        g_afterReads = 0;
    }
    ~RecordInterfaceTest() override
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
    }

    // "Kunde": Nr A 10 (main key 1), Zweig Y (main key 2, the branch byte),
    // Ort A 8; opened in the test's folder with `branches` branches.
    void OpenKunde(uint8_t branches)
    {
        DB_Tabelle("Kunde");
        DB_Feld("Nr A 10 HI");
        DB_Feld("Zweig Y HI_2");
        DB_Feld("Ort A 8");
        // The buffer ends where the last defined field (Ort) ends, so it holds exactly one record
        // of this table.
        TabDef& t = deftest::LastTable();
        const FeldDef& last = Feld(t.lastField);
        buffer_.assign(last.offset + last.length, 0);
        // The folder is passed with a trailing slash; the open must report kOpenDone, or every
        // later call would act without a bound buffer.
        ASSERT_EQ(DB_Open(buffer_.data(), uint32_t(buffer_.size()), 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0, 0,
                          0, CallCodeRec(0)),
                  tables::kOpenDone);
        // Set on the definition after the open; the seek cases depend on branchCount.
        t.branchCount = branches;
        t.procs1.afterRead = CountAfterRead;
        // Makes Kunde the current table, which the calls without a table argument act on.
        storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    }
    // k counts from the table's first field: 0 is Nr, 1 is Zweig, 2 is Ort.
    const FeldDef& F(int k) { return Feld(deftest::LastTable().firstField + k); }
    // A zero-filled record the size of the bound buffer; the strings are copied without a
    // terminator, so the zeros after them end the text that Nr() and Ort() read back, and nr and
    // ort must fit within 10 and 8 bytes.
    std::vector<uint8_t> Rec(const std::string& nr, uint8_t branch, const std::string& ort)
    {
        std::vector<uint8_t> r(buffer_.size(), 0);
        std::memcpy(r.data() + F(0).offset, nr.data(), nr.size());
        r[F(1).offset] = branch;
        std::memcpy(r.data() + F(2).offset, ort.data(), ort.size());
        return r;
    }
    // Into the bound record buffer (its storage must stay where DB_Open put it).
    void Put(const std::vector<uint8_t>& r) { std::copy(r.begin(), r.end(), buffer_.begin()); }
    // Stores through Index_Create on the table's file, not through the bound buffer. An ASSERT
    // inside this helper leaves only the helper, but the failure is still recorded.
    void Store(const std::vector<uint8_t>& r)
    {
        ASSERT_EQ(Index_Create(deftest::LastTable().file, r.data(), uint32_t(r.size()), nullptr, false, CallCodeRec(0)),
                  1);
    }
    // strnlen stops at 10, so a field filled to its full width with no zero byte still gives at
    // most 10 characters.
    std::string Nr() const
    {
        const char* p = reinterpret_cast<const char*>(buffer_.data() + Feld(deftest::LastTable().firstField).offset);
        return std::string(p, strnlen(p, 10));
    }
    std::string Ort()
    {
        const char* p = reinterpret_cast<const char*>(buffer_.data() + F(2).offset);
        return std::string(p, strnlen(p, 8));
    }

    // Removes every file left in the test folder, so that the next case's DB_Open starts on new
    // files. It is called only after DB_Close and ResetIndexModule.
    void EmptyFolder()
    {
        for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
            std::filesystem::remove(e.path());
    }

    kvtest::TempDir dir_;
    std::vector<uint8_t> buffer_;
};

// Three records are stored out of order; the scan over key 1 must return them sorted by Nr and
// then end with status non-zero and a result of 0.
TEST_F(RecordInterfaceTest, ScanEndsWithStatusOneAndTheAfterReadStillRuns)
{
    OpenKunde(0);
    for (const char* n : {"30", "10", "20"})
        Store(Rec(n, 0, "X"));
    DB_FirstByCode(1);
    EXPECT_EQ(DB_Status(), 0);
    ASSERT_EQ(DB_Get(0, 0, 1), 1);
    std::vector<std::string> seen{Nr()};
    // The guard limits the loop to 10 steps, so a scan that never reports its end fails instead of
    // hanging.
    for (int guard = 0; guard < 10; ++guard) {
        const int r = DB_NextGet(0, 0, 1);
        if (DB_Status() != 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, 1);
        seen.push_back(Nr());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(g_afterReads, 4);  // three records and the read past the end

    // DB_Next on the last entry: status non-zero, buffer unchanged.
    DB_Last(1);
    EXPECT_EQ(DB_Status(), 0);
    // A copy of the buffer on the last entry, so the failed DB_Next can be shown to leave every
    // byte as it was.
    const std::vector<uint8_t> before = buffer_;
    DB_Next(1);
    EXPECT_NE(DB_Status(), 0);
    EXPECT_EQ(buffer_, before);
}

// Record 77 sits in storedBranch and the seek asks for branch 1. With 3 branches, a miss in branch
// 1 tries 0 and then 2. In the first case that means 1 misses, 0 misses and 2 hits, so the result
// is 1 and the branch byte is 2. Where nothing is found, the asked branch is written back.
TEST_F(RecordInterfaceTest, SeekTriesTheOtherBranchesAndKeepsTheOneFound)
{
    const struct {
        uint8_t branches;
        uint8_t storedBranch;  // 0xFF: nothing stored
        uint8_t askedBranch;
        int want;
        uint8_t branchAfter;
        const char* reason;
    } cases[] = {
        {3, 2, 1, 1, 2, "tries 0, then 2; keeps 2"},
        {3, 0, 1, 1, 0, "tries 0 first"},
        {3, 1, 1, 1, 1, "found at once"},
        {3, 0xFF, 1, 0, 1, "nothing found: the asked branch back"},
        {0, 2, 1, 0, 1, "no branches: no variation"},
        {2, 2, 1, 0, 1, "branch 2 lies outside 0..1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        OpenKunde(c.branches);
        if (c.storedBranch != 0xFF)
            Store(Rec("77", c.storedBranch, "Stadt"));
        // Record 78 keeps the table from being empty, so a failed seek must still return 0 while
        // another record is present.
        Store(Rec("78", 0, "Andere"));
        Put(Rec("77", c.askedBranch, ""));
        EXPECT_EQ(DB_Seek(1), c.want);
        EXPECT_EQ(buffer_[F(1).offset], c.branchAfter);
        // Each case closes, resets the index module and empties the folder, so the next OpenKunde
        // opens new files with that case's branch count.
        DB_Close(CallCodeRec(0));
        storage::ResetIndexModule();
        EmptyFolder();
    }
}

// With DBI_ListenAktion 2 and read option 0, a miss on 123 is retried with leading zeros and finds
// 0123 or 00123, and the stored record fills the buffer. Otherwise the key goes back to 123, and
// Ort is cleared unless read option 1 was given.
TEST_F(RecordInterfaceTest, ReadVariesLeadingZerosAndRestoresTheKeyWhenNothingIsFound)
{
    const struct {
        const char* stored;
        const char* asked;
        int32_t editMode;
        int32_t readOption;
        int want;
        const char* nrAfter;
        const char* ortAfter;
        const char* reason;
    } cases[] = {
        {"00123", "123", 2, 0, 1, "00123", "Stadt", "two zeros in front find it"},
        {"0123", "123", 2, 0, 1, "0123", "Stadt", "one zero"},
        {"999", "123", 2, 0, 0, "123", "", "not found: key back, record cleared"},
        {"00123", "123", 7, 0, 0, "123", "", "no edit under way: no variation, cleared"},
        {"00123", "123", 2, 1, 0, "123", "Alt", "read option 1: no variation, no clear"},
        {"0000", "00", 2, 0, 0, "00", "", "zeros only are not varied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        OpenKunde(0);
        Store(Rec(c.stored, 0, "Stadt"));
        // Set before the read, because DB_Read's choice to vary the key depends on it.
        DBI_ListenAktion = c.editMode;
        Put(Rec(c.asked, 0, "Alt"));
        EXPECT_EQ(DB_Read(0, 0, 1, c.readOption), c.want);
        EXPECT_EQ(Nr(), c.nrAfter);
        EXPECT_EQ(Ort(), c.ortAfter);
        DB_Close(CallCodeRec(0));
        storage::ResetIndexModule();
        EmptyFolder();
    }
}

// DB_Aktiv set to 1 stands for a call already under way. DB_Read still reads the record and logs a
// debug line, and it leaves the flag at 1, so the test resets it by hand.
TEST_F(RecordInterfaceTest, ACallWhileAnotherRunsIsLoggedAndCompletes)
{
    OpenKunde(0);
    Store(Rec("5", 0, "Ort"));
    // Collects the log entries written while it is in scope.
    kvtest::FakeServerLog log;
    tables::OpenVars().DB_Aktiv = 1;
    Put(Rec("5", 0, ""));
    EXPECT_EQ(DB_Read(0, 0, 1), 1);
    EXPECT_EQ(Ort(), "Ort");
    EXPECT_EQ(tables::OpenVars().DB_Aktiv, 1);
    tables::OpenVars().DB_Aktiv = 0;
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries[0].text, "DEBUG: Funktion 'DB_Read (2)': DB_Aktiv ist TRUE");
}

// 255, the table count and 0xFFFF all lie outside the tables. Both calls return zero or false, and
// index keeps its value of 9, which shows it was not written.
TEST_F(RecordInterfaceTest, OperationsWithoutTableCheckGiveZeroWithoutACurrentTable)
{
    OpenKunde(0);
    Store(Rec("1", 0, "A"));
    for (uint16_t current : {uint16_t(255), uint16_t(storage::Dict().DBI_AnzahlTabellen), uint16_t(0xFFFF)}) {
        storage::Dict().DBI_AktTabelle = current;
        uint8_t index = 9;
        EXPECT_EQ(DB_GetLastAccessed(1), 0);
        EXPECT_FALSE(DB_IsOneAccessed(&index, 1));
        EXPECT_EQ(index, 9);
    }
    // Puts Kunde back as the current table for the teardown's closes.
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
}

// Answers every box with No and keeps its text.
class AnswerNo : public ui::MessageBoxBackend {
public:
    // Installs itself and remembers the backend it replaced; the destructor puts that one back, so
    // instances must end in the reverse order of their creation.
    AnswerNo() : previous_(ui::SetMessageBoxBackend(this)) {}
    ~AnswerNo() override { ui::SetMessageBoxBackend(previous_); }
    // Keeps each box's text for the test to search and answers every box with IDNO.
    int Show(const ui::BoxRequest& request) override
    {
        texts.emplace_back(request.text);
        return ui::IDNO;
    }
    std::vector<std::string> texts;

private:
    ui::MessageBoxBackend* previous_;
};

// A record whose stored bytes were damaged on disk (through the platform's
// file, between a close and a new open) reads as 270 with and without lock,
// in every display mode: never as read, never as "not found".
TEST_F(RecordInterfaceTest, DamagedRecordReadsAs270InEveryDisplayMode)
{
    // The first user record's BAT element gives its place in the data file, and stored lies
    // Block::kSize + 1 bytes past that offset.
    OpenKunde(0);
    Store(Rec("7", 0, "Ort"));
    BATElement e;
    ASSERT_TRUE(FileSub_GetBATElement(deftest::LastTable().file, e, storage::kFirstUserRecordNumber, CallCodeRec(0)));
    const uint32_t stored = e.Offset() + uint32_t(Block::kSize) + 1;
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    // The table is closed before the edit, so the byte is changed in the file itself and the next
    // open reads the changed file.
    ASSERT_EQ(DB_Close(CallCodeRec(0)), 0);
    {
        const platform::FileHandle h =
            platform::CreateFile(dir_.str() + "/Kunde.DTA", platform::kFileRead | platform::kFileWrite,
                                 platform::kShareNone, platform::kOpenExisting, 0);
        ASSERT_NE(h, platform::kInvalidFileHandle);
        uint8_t b = 0;
        uint32_t n = 0;
        ASSERT_TRUE(platform::SetFilePointer(h, stored, platform::kFileBegin));
        ASSERT_TRUE(platform::ReadFile(h, &b, 1, &n));
        // XOR with 0x40 always flips exactly one bit, so the byte written back differs from the
        // one read.
        b ^= 0x40;
        ASSERT_TRUE(platform::SetFilePointer(h, stored, platform::kFileBegin));
        ASSERT_TRUE(platform::WriteFile(h, &b, 1, &n));
        ASSERT_TRUE(platform::CloseFile(h));
    }
    OpenKunde(0);
    // Created after the reopen, so only the boxes shown by the reads land in texts.
    AnswerNo boxes;
    // Display modes 0 to 4, each with and without lock, for both DB_Read and DB_GoAndGet: ten
    // combinations, each expected to return 270.
    for (int mode = 0; mode <= 4; ++mode) {
        for (uint8_t lock : {uint8_t(1), uint8_t(0)}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", lock " + std::to_string(lock));
            Put(Rec("7", 0, "Ort"));
            EXPECT_EQ(DB_Read(lock, mode, 1), 270);
            EXPECT_EQ(DB_GoAndGet(1, lock != 0, mode, 1), 270);
        }
    }
    // The damage is reported (the record layer's 191), never silently passed.
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_NE(boxes.texts[0].find("191"), std::string::npos) << boxes.texts[0];
}

// ---- Counting ----

int g_countProcCalls = 0;
// Counts the count procedure's calls and returns 0.
int32_t CountProcCall(const void*)
{
    ++g_countProcCalls;
    return 0;
}

// Counts leave their selection file in the user's runtime folder: a private
// one per test.
class CountTest : public RecordInterfaceTest {
protected:
    // Points XDG_RUNTIME_DIR at a private folder for the life of the test and limits it to the
    // owner with 0700.
    CountTest() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str())
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        g_countProcCalls = 0;
    }
    // Five records: Nr 1..5; branches 0, 2, 2, 1, 2; Ort "Bonn", "Celle",
    // "Bremen", "Aue", "Berlin".
    void Fill()
    {
        OpenKunde(0);
        Store(Rec("1", 0, "Bonn"));
        Store(Rec("2", 2, "Celle"));
        Store(Rec("3", 2, "Bremen"));
        Store(Rec("4", 1, "Aue"));
        Store(Rec("5", 2, "Berlin"));
    }
    // The Nr of the records at positions 1..n of the count's selection.
    std::vector<std::string> Selected(int32_t n)
    {
        // Ordinal k positions on the k-th record of the last count's selection and reads it; each
        // position must return 1.
        std::vector<std::string> out;
        for (int32_t k = 1; k <= n; ++k) {
            EXPECT_EQ(DB_GoAndGet(k, false, 0, 1), 1) << k;
            out.push_back(Nr());
        }
        return out;
    }
    // Classifies a record by the first byte of Ort: B gives 2 (Bonn, Bremen, Berlin), C gives 3
    // (Celle), anything else 0 (Aue).
    int Class(const uint8_t* record) { return record[F(2).offset] == 'B' ? 2 : record[F(2).offset] == 'C' ? 3 : 0; }

    // Declared before runtime_ so the folder exists when runtime_'s initializer reads its path.
    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
};

TEST_F(CountTest, FieldCountsFollowNameOptionAndValueAndLeaveTheirSelection)
{
    Fill();
    deftest::LastTable().procs1.count = CountProcCall;
    struct Case {
        const char* field;
        uint8_t equal;
        uint8_t value;
        std::vector<std::string> selected;
        const char* why;
    } cases[] = {
        {nullptr, 1, 0, {"1", "2", "3", "4", "5"}, "no name: the whole range"},
        {"", 0, 0, {"1", "2", "3", "4", "5"}, "an empty name: the whole range"},
        {"Ort", 1, 'B', {"1", "3", "5"}, "an A field compares its first byte"},
        {"Ort", 0, 'B', {"2", "4"}, "option 0 keeps the values that differ"},
        {"Kunde.Ort", 1, 'C', {"2"}, "a name with its table in front"},
        {"Zweig", 1, 2, {"2", "3", "5"}, "a Y field compares its storage length"},
        {"Zweig", 0, 2, {"1", "4"}, "a Y field, option 0"},
        {"Ort", 1, 'Z', {}, "nothing matches"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_countProcCalls = 0;
        // With no field name, or an empty one, the count takes every record without a field test,
        // so the count procedure is never called.
        const int32_t n = DB_Count(c.field, c.equal, 1, c.value);
        ASSERT_EQ(n, int32_t(c.selected.size()));
        EXPECT_EQ(Selected(n), c.selected);
        // The table's count procedure sees every record a field test reads.
        EXPECT_EQ(g_countProcCalls, c.field && *c.field ? 5 : 0);
    }
}

// A count leaves the cursor on its first selected record, and a position by
// ordinal on the record it names: a step along the index goes on from that
// record, whichever record the count's walk met last.
TEST_F(CountTest, AStepGoesOnFromTheRecordACountOrAnOrdinalPutTheCursorOn)
{
    // Nr order is 1 to 5, and the Bonn and B-town count selects 1, 3 and 5. With no ordinal, the
    // cursor stays on 1 and the next step gives 2. Ordinal 2 reads 3, and the next step gives 4.
    Fill();
    struct Case {
        int32_t ordinal;  // 0: the count's own place, nothing read there
        const char* at;
        const char* next;
    } const cases[] = {
        {0, "", "2"},
        {2, "3", "4"},
        {1, "1", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordinal);
        // The count is run again in each case, so that every case starts from the cursor a count
        // leaves.
        ASSERT_EQ(DB_Count("Ort", 1, 1, 'B'), 3);
        if (c.ordinal != 0) {
            ASSERT_EQ(DB_GoAndGet(c.ordinal, false, 0, 1), 1);
            EXPECT_EQ(Nr(), c.at);
        }
        DB_Next(1);
        ASSERT_EQ(DB_Get(0, 0, 1), 1);
        EXPECT_EQ(Nr(), c.next);
    }
}

TEST_F(CountTest, UnknownFieldNameCountsNothingAndReportsIt)
{
    Fill();
    ScriptedBoxes boxes;
    // Verify fails unless a box containing this text was shown and answered with OK.
    boxes.ExpectContaining("ERROR(00548)", ui::IDOK);
    EXPECT_EQ(DB_Count("Nix", 1, 1, 'B'), 0);
    boxes.Verify();
}

// The test procedure returns Class(r), but turns 2 into 0 when exact is false. With exact matches,
// level 0 counts only the 2s (1, 3, 5), and level 1 admits Celle's 3 as well. Without them only
// Celle's 3 is left, which triggers the question, and the answer decides between {2} and nothing.
// Aue's 0 is never counted.
TEST_F(CountTest, ProcedureCountAsksBeforeShowingSimilarRecords)
{
    Fill();
    struct Case {
        bool withExact;
        uint8_t level;
        int answer;  // 0: no question
        std::vector<std::string> selected;
        const char* why;
    } cases[] = {
        {true, 0, 0, {"1", "3", "5"}, "exact matches: only they count, no question"},
        {true, 1, 0, {"1", "2", "3", "5"}, "the caller's level admits the similar one"},
        {false, 0, ui::IDYES, {"2"}, "only a similar match: Yes shows it"},
        {false, 0, ui::IDNO, {}, "only a similar match: No counts nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedBoxes boxes;
        if (c.answer)
            boxes.ExpectContaining("Es wurden keine exakt passenden Datensätze gefunden.", c.answer);
        int starts = 0;
        int ends = 0;
        const bool exact = c.withExact;
        const int32_t n = DB_CountWithProc(
            [&](uint8_t* r, const CallCodeRec&) {
                const int k = Class(r);
                return k == 2 && !exact ? 0 : k;
            },
            [&](const CallCodeRec&) { return ++starts > 0; }, 1, [&](const CallCodeRec&) { ++ends; }, 0, 0, 0, nullptr,
            c.level);
        boxes.Verify();
        ASSERT_EQ(n, int32_t(c.selected.size()));
        EXPECT_EQ(Selected(n), c.selected);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(ends, 1);
    }
}

// A start procedure that returns false ends the count at 0 before any record is tested, so tests
// stays 0.
TEST_F(CountTest, ProcedureCountEndsAtARefusingStartProcedure)
{
    Fill();
    int tests = 0;
    EXPECT_EQ(DB_CountWithProc(
                  [&](uint8_t*, const CallCodeRec&) {
                      ++tests;
                      return 2;
                  },
                  [](const CallCodeRec&) { return false; }, 1, nullptr, 0, 0, 0, nullptr, 0),
              0);
    EXPECT_EQ(tests, 0);
}

// The simple count reads the data file's record total, which includes the file's own records, so
// only the difference of 2 after two stores is checked.
TEST_F(CountTest, SimpleCountTakesTheDataFileWithoutATableCheck)
{
    OpenKunde(0);
    const uint32_t empty = DB_CountSimple(1);  // the file's own housekeeping records
    Store(Rec("1", 0, "Bonn"));
    Store(Rec("2", 2, "Celle"));
    const uint32_t stored = DB_CountSimple(1);
    EXPECT_EQ(stored, empty + 2);
    // A count and its selection do not change it.
    EXPECT_EQ(DB_Count("Ort", 1, 1, 'C'), 1);
    EXPECT_EQ(DB_CountSimple(1), stored);
    // With an out-of-range current table the simple count returns 0, for the same three numbers as
    // the table-check test.
    for (uint16_t current : {uint16_t(255), uint16_t(storage::Dict().DBI_AnzahlTabellen), uint16_t(0xFFFF)}) {
        storage::Dict().DBI_AktTabelle = current;
        EXPECT_EQ(DB_CountSimple(1), 0u);
    }
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
}

}  // namespace
