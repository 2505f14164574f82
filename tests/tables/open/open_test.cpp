// Opening and closing tables: memory-only tables, the size check, file tables
// with their indexes, the refused re-entrant open, the close in stack order and
// the friend-file list.
#include "tables/open/open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/messages/message.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/serverlog.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/use/use.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

namespace fs = std::filesystem;

// Each test starts from a cleared open state and ends with the engine reset by the destructor.
// Definitions, open tables and buffers from one test therefore do not reach the next. dir_ gives
// every test its own empty folder for file tables.
class OpenTest : public dicttest::CatalogueFixture {
protected:
    OpenTest() { tables::ResetOpenState(); }
    ~OpenTest() override
    {
        // The engine's buffers live in this test's arena: give them up with it.
        tabletest::ResetEngine();
    }

    // The table "Kunde": Name A 10 (main key), Ort A 8, Betrag U (22 bytes).
    void DefineKunde()
    {
        // The field sizes are 10 + 8 + 4 = 22 bytes. Every Open of "Kunde" below passes that size.
        DB_Tabelle("Kunde");
        DB_Feld("Name A 10 HI");
        DB_Feld("Ort A 8");
        DB_Feld("Betrag U");
    }
    int Open(void* record, uint32_t size, const std::string& folder)
    {
        // Only the record buffer, its size and the folder change between tests. The other
        // arguments are the same in every call.
        return DB_Open(record, size, 0, 0, 0, folder.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0));
    }
    // The folder name ends in a slash, which is the form Open hands to DB_Open.
    std::string Folder() const { return dir_.str() + "/"; }
    // Lists the bare file names in the test folder. Tests use it to show that nothing was created,
    // and to find the index files to delete.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.str()))
            out.push_back(e.path().filename().string());
        return out;
    }

    kvtest::TempDir dir_;
};

TEST_F(OpenTest, MemoryOnlyTableBindsItsBufferAndTouchesNothing)
{
    DB_Tabelle("MemVarDialog");
    DB_Feld("A A 10");
    DB_Feld("B U");
    // The buffer is 14 bytes: 10 for A and 4 for B. It is filled with 0xAB so the check below
    // shows that opening a memory-only table neither clears nor writes it. A file table's buffer
    // is zeroed on open.
    std::vector<uint8_t> buffer(14, 0xAB);
    EXPECT_EQ(Open(buffer.data(), 14, Folder()), tables::kOpenDone);
    EXPECT_EQ(buffer, std::vector<uint8_t>(14, 0xAB));
    EXPECT_EQ(deftest::LastTable().recordBuffer, buffer.data());
    EXPECT_EQ(deftest::LastTable().file.recordSize1, 14u);
    EXPECT_EQ(deftest::LastTable().freshnessPeriod, 10);
    // A memory-only table creates no file in the folder.
    EXPECT_TRUE(Files().empty());
}

TEST_F(OpenTest, SizeCheckCountsTheStampAreaAndGivesTheEntryUp)
{
    // With stamp mode 0 only the exact record size of 22 passes. With stamp mode 1 the stamp area
    // adds 12 bytes, so 34 passes and 22 or 4 fail. A failed size check shows one "DB_Size" box
    // and takes the table's entry back out of the catalogue.
    const struct {
        uint8_t stampMode;
        uint32_t size;
        int want;
    } cases[] = {
        {0, 22, tables::kOpenDone},      {0, 23, tables::kOpenFailed}, {0, 21, tables::kOpenFailed},
        {1, 22 + 12, tables::kOpenDone}, {1, 22, tables::kOpenFailed}, {1, 4, tables::kOpenFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stamp " << int(c.stampMode) << " size " << c.size);
        // These counts are taken before DB_Tabelle. The failed branch can then show that both the
        // table and its fields were removed again.
        const uint16_t tables = storage::Dict().DBI_AnzahlTabellen;
        const uint32_t fields = storage::Dict().fieldCount;
        DB_Tabelle("MemVarK", nullptr, nullptr, nullptr, 1, c.stampMode);
        DB_Feld("Name A 10");
        DB_Feld("Ort A 8");
        DB_Feld("Betrag U");
        // The buffer is 64 bytes, so even the largest size tried (34) stays inside it.
        std::vector<uint8_t> buffer(64, 0);
        if (c.want == tables::kOpenFailed)
            boxes_.ExpectContaining("DEBUG: DB_Size Tabelle='MemVarK':", 1);
        EXPECT_EQ(Open(buffer.data(), c.size, Folder()), c.want);
        if (c.want == tables::kOpenFailed) {
            EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tables);
            EXPECT_EQ(storage::Dict().fieldCount, fields);
        } else {
            EXPECT_EQ(deftest::LastTable().fieldStamps != nullptr, c.stampMode != 0);
            // DB_Close works on the current table, so the current table is pointed at the one just
            // opened before closing it.
            storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
            EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
            EXPECT_EQ(storage::Dict().fieldCount, fields);
        }
    }
}

TEST_F(OpenTest, FileTableOpensCloseRestoresTheCatalogueAndAStaleIndexIsRebuilt)
{
    const uint16_t tables = storage::Dict().DBI_AnzahlTabellen;
    const uint32_t fields = storage::Dict().fieldCount;
    // The 0x55 filling shows that opening a file table clears the whole record buffer.
    std::vector<uint8_t> buffer(22, 0x55);
    DefineKunde();
    ASSERT_EQ(Open(buffer.data(), 22, Folder()), tables::kOpenDone);
    EXPECT_EQ(buffer, std::vector<uint8_t>(22, 0));
    EXPECT_EQ(storage::Dict().currentIndex, 0);
    TabDef& t = deftest::LastTable();
    ASSERT_GE(t.file.indexCount, 1);
    std::vector<uint8_t> record(22, 0);
    // Only the key field Name is set. The remaining bytes stay zero, which is what the read-back
    // must return.
    std::memcpy(record.data(), "Meier", 5);
    // The result 1 means the one record was written through the first index.
    EXPECT_EQ(Index_Create(t.file, record.data(), 22, nullptr, false, CallCodeRec(0)), 1);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tables);
    EXPECT_EQ(storage::Dict().fieldCount, fields);

    // Remove every index file: the next open rebuilds them from the records.
    for (const std::string& f : Files())
        if (f.size() > 4 && f.substr(f.size() - 4) == ".IDX")
            fs::remove(dir_.str() + "/" + f);
    // The table is defined again because the close above removed its definition from the
    // catalogue.
    DefineKunde();
    ASSERT_EQ(Open(buffer.data(), 22, Folder()), tables::kOpenDone);
    TabDef& again = deftest::LastTable();
    std::vector<uint8_t> got(22, 0);
    std::memcpy(got.data(), "Meier", 5);
    got[21] = 0x77;  // not part of the key: overwritten by the read
    uint32_t length = 0;
    // The seek uses the key "Meier" and fills the rest of got from the stored record. A hit with a
    // full match shows that the open rebuilt the deleted index files from the records.
    EXPECT_EQ(Index_SeekGet(again.file, got.data(), false, length, nullptr, CallCodeRec(0)), 1);
    EXPECT_EQ(got, record);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
}

// Counts the calls made to the structure-check hooks below.
int g_checks = 0;
// Always reports a failed check.
int FailingCheck(uint16_t, bool, bool, const CallCodeRec&)
{
    ++g_checks;
    return 0;
}
// Returns 2 on the first call and 1 on every later call. The test expects exactly two calls, so 2
// makes DB_Open run the check once more and 1 lets it finish.
int SecondPassOnce(uint16_t, bool, bool, const CallCodeRec&) { return ++g_checks == 1 ? 2 : 1; }

TEST_F(OpenTest, StructureCheckFailureKeepsTheTableDefinedAndASecondPassIsRun)
{
    g_checks = 0;
    tables::SetStructureCheck(FailingCheck);
    std::vector<uint8_t> buffer(22, 0);
    DefineKunde();
    // This count is taken after DefineKunde. An unchanged count together with inUse 1 shows that a
    // failed structure check keeps the table defined, unlike a failed size check.
    const uint16_t tables = storage::Dict().DBI_AnzahlTabellen;
    EXPECT_EQ(Open(buffer.data(), 22, Folder()), tables::kOpenFailed);
    EXPECT_EQ(g_checks, 1);
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tables);
    EXPECT_EQ(deftest::LastTable().inUse, 1);
    EXPECT_EQ(tables::OpenVars().openInProgress, 0);
    // The table was left defined, so it still has to be closed.
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);

    g_checks = 0;
    tables::SetStructureCheck(SecondPassOnce);
    DefineKunde();
    EXPECT_EQ(Open(buffer.data(), 22, Folder()), tables::kOpenDone);
    EXPECT_EQ(g_checks, 2);
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    // The hook is cleared so later tests open without a structure check.
    tables::SetStructureCheck(nullptr);
}

TEST_F(OpenTest, ReentrantOpenIsRefusedBeforeAnyFileIsOpened)
{
    DefineKunde();
    // Pretends that an open of this same table is already running.
    tables::OpenVars().openInProgress = 1;
    tables::OpenVars().openingTable = deftest::LastTableNr();
    std::vector<uint8_t> buffer(22, 0);
    // These values must appear in the refusal message expected below.
    LUOCC = 41;
    LUCC = 42;
    boxes_.ExpectContaining("TabName(Neu)='Kunde', LUOCC=41, LUCC=42, LZCC=", 1);
    EXPECT_EQ(Open(buffer.data(), 22, Folder()), tables::kOpenRefused);
    EXPECT_TRUE(Files().empty());
    // No index count and no file in the folder show that the refusal came before any file was
    // opened.
    EXPECT_EQ(deftest::LastTable().file.indexCount, 0);
    EXPECT_EQ(deftest::LastTable().inUse, 1);
    // The flag was set by hand above, so it is cleared by hand here.
    tables::OpenVars().openInProgress = 0;
}

TEST_F(OpenTest, CloseOfATableThatIsNotTheLastClosesNothing)
{
    DB_Tabelle("MemVarA");
    DB_Feld("A U");
    DB_Tabelle("MemVarB");
    DB_Feld("B U");
    // Table 0 is not the last one defined. The close is refused, and the refusal code is also
    // written into the current-table field.
    storage::Dict().DBI_AktTabelle = 0;
    EXPECT_EQ(DB_Close(CallCodeRec(0)), storage::kRefusedCloseTable);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, storage::kRefusedCloseTable);
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 2);
    storage::Dict().DBI_AktTabelle = 1;
    // Table 1 is the last one defined, so closing it by code succeeds and the table count drops to
    // 1.
    EXPECT_EQ(DB_CloseByCode(0, 0, 7, 0), 0);
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 1);
}

TEST_F(OpenTest, FriendFilesFollowEachTableWithItsProtocolTable)
{
    for (const char* n : {"MemVarA", "MemVarB", "MemVarP"}) {
        DB_Tabelle(n);
        DB_Feld("X U");
    }
    // Each file's tableNumber is set to its table index so the friend list can be read back as
    // numbers.
    for (uint16_t i = 0; i < 3; ++i)
        Tab(i).file.tableNumber = i;
    Tab(0).protocolOn = 1;
    Tab(0).protocolTable = 2;
    Tab(1).protocolOn = 1;
    Tab(1).protocolTable = 2;
    const struct {
        uint8_t kind;
        bool withProtocol;
        std::vector<uint16_t> want;
    } cases[] = {
        {0, false, {0, 1}}, {0, true, {0, 2, 1, 2}}, {1, true, {0, 2, 1}},  // a protocol kind above 0 is listed once
    };
    const uint16_t list[] = {0, 1};
    for (const auto& c : cases) {
        Tab(2).protocolKind = c.kind;
        // There are 99 zeroed output slots, far more than any case fills.
        BDatei* files[99] = {};
        void* buffers[99] = {};
        uint16_t count = 0;
        DB_FriendDateien(files, buffers, count, 2, list, c.withProtocol);
        std::vector<uint16_t> got;
        for (uint16_t k = 0; k < count; ++k)
            got.push_back(files[k]->tableNumber);
        EXPECT_EQ(got, c.want);
    }
}

// -1 means the check never ran.
int g_cursorDuringCheck = -1;
// Stores the wait cursor's state while the structure check runs, then lets the open pass.
int RecordCursor(uint16_t, bool, bool, const CallCodeRec&)
{
    g_cursorDuringCheck = Messages().waitCursorBusy;
    return 1;
}

// The guards of DB_Open: a call made while another engine call runs is logged
// and goes on, DB_Aktiv is restored; the wait cursor runs while a file table
// is opened (never for a memory-only one) and is left as it was found.
TEST_F(OpenTest, OpenLogsAReentryAndRunsTheWaitCursorOnlyForFiles)
{
    // Collects the server log lines so the re-entry message can be checked.
    kvtest::FakeServerLog log;
    tables::SetStructureCheck(RecordCursor);
    struct Case {
        bool memoryOnly;
        uint8_t active;
        uint8_t cursorBefore;
        int cursorDuring;  // -1: the check does not run
        const char* why;
    } cases[] = {
        {true, 1, 0, -1, "memory-only while another call runs"},
        {false, 0, 0, 1, "file table: the cursor runs and ends"},
        {false, 1, 1, 1, "file table with the cursor already on: it stays on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        log.entries.clear();
        g_cursorDuringCheck = -1;
        if (c.cursorBefore)
            BeginWaitCursor();
        // A nonzero DB_Aktiv stands for another engine call that is running. DB_Open logs it, goes
        // on, and leaves the value as it found it.
        tables::OpenVars().DB_Aktiv = c.active;
        std::vector<uint8_t> buffer(22, 0);
        if (c.memoryOnly) {
            DB_Tabelle("MemVarKunde");
            DB_Feld("Name A 10");
            DB_Feld("Ort A 8");
            DB_Feld("Betrag U");
        } else {
            DefineKunde();
        }
        EXPECT_EQ(Open(buffer.data(), 22, Folder()), tables::kOpenDone);
        EXPECT_EQ(tables::OpenVars().DB_Aktiv, c.active);
        // The flag is cleared before the next case.
        tables::OpenVars().DB_Aktiv = 0;
        EXPECT_EQ(g_cursorDuringCheck, c.cursorDuring);
        // The cursor is back in the state it had before the open, whether it was on or off.
        EXPECT_EQ(Messages().waitCursorBusy, c.cursorBefore);
        EndWaitCursor();
        EXPECT_EQ(log.Texts(), c.active ? std::vector<std::string>{"DEBUG: Funktion 'DB_Open': DB_Aktiv ist TRUE"}
                                        : std::vector<std::string>{});
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    }
    tables::SetStructureCheck(nullptr);
}

// Two open tables whose fields name the same enumeration text share its slot:
// closing the second keeps the text for the first, closing the first gives it up.
TEST_F(OpenTest, EnumerationTextSharedByTwoTablesStaysUntilBothAreClosed)
{
    // The enumeration count is compared against this starting value throughout the test.
    const uint16_t before = storage::Dict().enumCount;
    // Each Y field takes one byte, so table A needs 1 byte and table B needs 2.
    std::vector<uint8_t> a(1, 0);
    std::vector<uint8_t> b(2, 0);
    DB_Tabelle("MemVarA");
    DB_Feld("F Y PROP_ja|nein");
    ASSERT_EQ(Open(a.data(), 1, Folder()), tables::kOpenDone);
    const uint16_t slot = Feld_GetPropNr(Feld(deftest::LastTable().firstField));
    // A real slot shows that the text "ja|nein" was registered for field F.
    ASSERT_NE(slot, storage::kNoEnumNr);
    DB_Tabelle("MemVarB");
    DB_Feld("G Y PROP_ja|nein");
    DB_Feld("H Y PROP_rot|blau");
    ASSERT_EQ(Open(b.data(), 2, Folder()), tables::kOpenDone);
    // Field G names the same text, so it gets the slot F already holds rather than a new one.
    EXPECT_EQ(Feld_GetPropNr(Feld(deftest::LastTable().firstField)), slot);
    // Only two new slots exist: "ja|nein" once and "rot|blau".
    EXPECT_EQ(storage::Dict().enumCount, before + 2);

    // B is the last table defined, so it is the one that can be closed.
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    EXPECT_EQ(storage::Dict().enumCount, before + 1);  // "rot|blau" given up, "ja|nein" kept
    ASSERT_NE(storage::EnumText(slot), nullptr);
    EXPECT_STREQ(storage::EnumText(slot), "ja|nein");

    // After B's close the last table is A again.
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    EXPECT_EQ(storage::Dict().enumCount, before);
}

}  // namespace
