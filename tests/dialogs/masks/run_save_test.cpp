// Preparing and storing the records of a mask on a real indexed table: the edit
// kinds of a run, the key fill, DB_Edit per kind, SaveRecord with its change
// detection, key change, protocol and server log line, and the procedure and
// sub-page bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/services/serverservices.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run_fixture.h"
#include "dialogs/masks/services/snapshot.h"
#include "tables/errors/handleerror.h"

namespace {

using namespace dialogs;

class RunSaveTest : public runtest::RunFixture {
protected:
    // Registers texts 802 and 874 to 883 as "T" followed by the number, so 878 becomes "T878". The
    // tests write their message box expectations, such as "T878 ?", against these short texts.
    RunSaveTest()
    {
        for (int n : {802, 874, 875, 876, 877, 878, 879, 880, 881, 882, 883})
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).c_str());
    }
    // The lines of the server log that report a stored record.
    static std::vector<std::string> ChangeLines(const kvtest::FakeServerLog& log)
    {
        // Keeps only the log texts that begin with "Datensatzänderung". rfind with start 0 tests
        // for that prefix only.
        std::vector<std::string> out;
        for (const std::string& t : log.Texts())
            if (t.rfind("Datensatzänderung", 0) == 0)
                out.push_back(t);
        return out;
    }
};

TEST_F(RunSaveTest, TheEditKindOfARunFollowsModePermissionAndTheEnclosingRun)
{
    OpenKunde();
    // The byte that a table's rights pointer points at while a case gives it a permission byte.
    uint8_t permission = 1;
    struct Case {
        int32_t kind;
        uint8_t mode;
        int permission;     // -1: no permission byte
        int32_t enclosing;  // edit kind of an enclosing run, 0: none
        int32_t want;
        const char* reason;
    } cases[] = {
        {4, 0, -1, 0, 4, "no permission byte: no restriction"},
        {4, 0, 1, 0, 4, "a permission to change"},
        {4, 0, 2, 0, 16, "view only: a table mask views"},
        {4, 0, 0, 0, 16, "no access: a table mask views"},
        {4, 1, 2, 0, 4, "a memory mask keeps its kind"},
        {2, 0, 2, 0, 2, "only kind 4 turns into view"},
        {4, 0, 1, 16, 16, "inside a viewing run"},
        {2, 1, -1, 512, 16, "inside a run that views after a lock conflict"},
        {4, 0, 1, 4, 4, "inside an editing run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A case of -1 is clamped to 0 here, but that case sets no rights pointer, so the byte is
        // never looked at.
        permission = static_cast<uint8_t>(std::max(c.permission, 0));
        // A null rights pointer stands for a table with no permission byte at all.
        Tab(kunde_).rights = c.permission < 0 ? nullptr : &permission;
        CMaske outer, mask;
        Define(mask, c.kind);
        // These two fields act as a run already in progress. After DB_Maske_Start returns, the
        // test checks that both are restored.
        Masks().runningMask = c.enclosing ? &outer : nullptr;
        Masks().runningEditKind = c.enclosing;
        // No dialog description is registered: the run ends at once with 0.
        EXPECT_EQ(mask.DB_Maske_Start(c.kind, "", c.mode), 0);
        // editKind holds the kind the run settled on. Kind 4 in mode 0 with permission 2 becomes
        // 16; in mode 1 it stays 4.
        EXPECT_EQ(mask.editKind, c.want);
        EXPECT_EQ(Masks().runningMask, c.enclosing ? &outer : nullptr) << "the enclosing run is current again";
        EXPECT_EQ(Masks().runningEditKind, c.enclosing);
    }
    // Resets the pointer so the table does not keep pointing at the local byte once the test ends.
    Tab(kunde_).rights = nullptr;
}

TEST_F(RunSaveTest, ANumericKeyIsFilledWithZerosUntilARecordMatches)
{
    struct Case {
        std::vector<std::string> records;
        std::string typed;
        int answer883;  // the answer to the question for a new record, 0: not asked
        std::string want;
        int result;
        const char* reason;
    } cases[] = {
        {{"007"}, "7", 0, "007", 1, "7 -> 07 -> 007"},
        {{"07", "007"}, "7", 0, "07", 1, "the first hit counts"},
        {{"7"}, "7", 0, "7", 1, "found as typed"},
        {{"007"}, "5", ui::IDNO, "5", 0, "nothing matches: the typed key is put back"},
        {{"000"}, "0", ui::IDNO, "0", 0, "only zeros: not filled"},
        {{"07a"}, "7a", ui::IDNO, "7a", 0, "not only digits: not filled"},
    };
    // Each case starts from an empty folder and a new Kunde table whose key Nr has three
    // characters, holding only that case's records.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EmptyFolder();
        OpenKunde("Nr A 3 HI");
        for (const std::string& r : c.records)
            Make(kunde_, {r, "Name " + r});
        CMaske mask;
        Define(mask, 4);
        // Lets DB_Edit widen a digits-only key with leading zeros up to three characters. It tries
        // the key as typed first, so "7" finds "7" before "07".
        mask.keyFillLength = 3;
        TypeKey(c.typed);
        // When nothing matches, DB_Edit asks the question for a new record. Answering No makes it
        // return 0 with the key as typed.
        if (c.answer883)
            boxes_.Expect("T883 ?", c.answer883);
        EXPECT_EQ(mask.DB_Edit(false), c.result);
        boxes_.Verify();
        // The key field shows the padded key after a hit and the typed key otherwise.
        EXPECT_EQ(Field(0), c.want);
        EXPECT_EQ(mask.recordHeld, c.result);
        // searchState is 0 once a record is prepared and 1 while the mask still waits for a key.
        EXPECT_EQ(mask.searchState, c.result ? 0 : 1);
        if (c.result) {
            EXPECT_EQ(Field(1), "Name " + c.want);
        }
        // Closes both tables, clears the opened list and resets the catalogue, so the next case's
        // EmptyFolder and OpenKunde start from nothing.
        for (uint16_t t : {prot_, kunde_}) {
            storage::Dict().DBI_AktTabelle = t;
            DB_Close(CallCodeRec(0));
        }
        opened_.clear();
        dicttest::ResetSmallCatalogue();
    }
}

TEST_F(RunSaveTest, DBEditPreparesTheRecordByKind)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    struct Case {
        int32_t kind;
        std::string key;
        const char* box;  // expected box, or null
        int answer;
        int result;
        uint8_t held;
        int32_t kindAfter;
        const char* reason;
    } cases[] = {
        {1, "K1", "T881", ui::IDOK, 0, 0, 1, "create: the key exists"},
        {1, "K9", nullptr, 0, 1, 0, 1, "create: a new record"},
        {2, "K1", nullptr, 0, 1, 1, 2, "edit: read with lock"},
        {8, "K1", nullptr, 0, 1, 1, 8, "edit: as 2"},
        {16, "K1", nullptr, 0, 1, 0, 16, "view: read without lock"},
        {2, "K9", "T882", ui::IDOK, 0, 0, 2, "edit: nothing to read"},
        {4, "K1", nullptr, 0, 1, 1, 4, "edit or create: found"},
        {4, "K9", "T883 ?", ui::IDYES, 1, 0, 4, "edit or create: a new record after the question"},
        {512, "K1", nullptr, 0, 1, 1, 4, "view after a conflict is 4 again"},
        {3, "K1", "DB_Edit - Falsche Edit-Art!", ui::IDOK, 0, 0, 3, "no such kind"},
    };
    // Each case is a fresh mask over the same table, which holds only K1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        CMaske mask;
        Define(mask, c.kind);
        TypeKey(c.key);
        // Only failing cases show a box; kind 4 with a new key shows the question instead.
        if (c.box)
            boxes_.ExpectContaining(c.box, c.answer);
        EXPECT_EQ(mask.DB_Edit(false), c.result);
        boxes_.Verify();
        EXPECT_EQ(mask.recordHeld, c.held);
        EXPECT_EQ(mask.editKind, c.kindAfter);
        EXPECT_EQ(mask.searchState, c.result ? 0 : 1);
        if (c.result && c.key == "K1") {
            EXPECT_EQ(Field(1), "Alt");
        }
        if (c.result) {
            // In the remembered record, this test expects the bytes from offset 6 to hold "Alt"
            // for K1 and zeros for a new record.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(mask.RememberedRecord().data()) + 6, 3),
                      c.key == "K1" ? "Alt" : std::string(3, '\0'))
                << "the prepared record is remembered";
        }
        // Kinds 2, 8, 4 and 512 read with a lock. Releasing it lets the next case lock K1 again.
        if (mask.recordHeld)
            DB_ReleaseRec(1);
    }
}

TEST_F(RunSaveTest, AnUnchangedRecordIsNotWrittenAndIsReleased)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    kvtest::FakeServerLog log;
    CMaske mask;
    Define(mask, 2);
    TypeKey("K1");
    ASSERT_EQ(mask.DB_Edit(false), 1);
    ASSERT_EQ(mask.recordHeld, 1);
    // The change stamp taken before saving shows afterwards whether anything was written.
    const uint32_t stamp = Tab(kunde_).changeStamp;
    // Starts at 9 so the check below proves that SaveRecord itself sets it to 0.
    uint8_t cancelled = 9;
    EXPECT_EQ(mask.SaveRecord(true, &cancelled, 0), 1) << "no question: nothing changed";
    EXPECT_EQ(cancelled, 0);
    // Even without a write, the held record is released and the mask goes back to the search
    // state.
    EXPECT_EQ(mask.recordHeld, 0);
    EXPECT_EQ(mask.searchState, 1);
    EXPECT_EQ(Tab(kunde_).changeStamp, stamp) << "nothing written";
    EXPECT_TRUE(ChangeLines(log).empty());
    EXPECT_TRUE(ProtocolOf("K1").empty());
}

TEST_F(RunSaveTest, AChangedRecordIsWrittenWithItsProtocolAndTheLogLine)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    kvtest::FakeServerLog log;
    CMaske mask;
    ASSERT_NO_FATAL_FAILURE(EditK1(mask));
    Put(kunde_, 1, "Neu");
    Put(kunde_, 2, "Stadt");
    Put(kunde_, 3, "x");  // no protocol, but a change all the same
    boxes_.Expect("T878 ?", ui::IDYES);
    uint8_t cancelled = 0;
    EXPECT_EQ(mask.SaveRecord(true, &cancelled, 0), 1);
    // The change list names Name and Ort but not field 3, which has no protocol even though it
    // changed.
    EXPECT_EQ(mask.ChangeList(), "Name,Ort");
    EXPECT_EQ(Stored("K1"), (std::vector<std::string>{"K1", "Neu", "Stadt", "x"}));
    EXPECT_EQ(ProtocolOf("K1"), (std::vector<std::pair<std::string, int32_t>>{{"NAME", 1}, {"ORT", 2}}));
    // USER=0 because the user number has not been set yet.
    EXPECT_EQ(ChangeLines(log),
              std::vector<std::string>{"Datensatzänderung: USER=0, Tabelle=Kunde, Index=K1, Felder=Name,Ort"});
    EXPECT_EQ(mask.recordHeld, 0);
    EXPECT_EQ(mask.searchState, 1);
}

TEST_F(RunSaveTest, SaveTypeTwoKeepsTheRecordHeldForFurtherEditing)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    kvtest::FakeServerLog log;
    CMaske mask;
    ASSERT_NO_FATAL_FAILURE(EditK1(mask));
    Put(kunde_, 1, "Eins");
    // Save type 2 writes without a question but keeps the record held and stays out of the search
    // state.
    EXPECT_EQ(mask.SaveRecord(false, nullptr, 2), 1);
    EXPECT_EQ(mask.recordHeld, 1);
    EXPECT_EQ(mask.searchState, 0);
    Put(kunde_, 1, "Zwei");
    Masks().userNumber = 17;  // as the application sets it
    EXPECT_EQ(mask.SaveRecord(false, nullptr, 0), 1) << "the record still held writes again";
    EXPECT_EQ(Stored("K1")[1], "Zwei");
    EXPECT_EQ(ProtocolOf("K1").size(), 2u);
    // The user number is read at each save: the first line says 0, and the second says 17 after
    // the change at the line above.
    EXPECT_EQ(ChangeLines(log),
              (std::vector<std::string>{"Datensatzänderung: USER=0, Tabelle=Kunde, Index=K1, Felder=Name",
                                        "Datensatzänderung: USER=17, Tabelle=Kunde, Index=K1, Felder=Name"}));
}

TEST_F(RunSaveTest, AChangedKeyMovesTheRecord)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    CMaske mask;
    ASSERT_NO_FATAL_FAILURE(EditK1(mask));
    // With keyChanged set, the save deletes the record under K1, stores it under the key now in
    // the buffer, and clears the flag.
    mask.keyChanged = 1;
    Put(kunde_, 0, "K2");
    EXPECT_EQ(mask.SaveRecord(false, nullptr, 0), 1);
    EXPECT_TRUE(Stored("K1").empty());
    EXPECT_EQ(Stored("K2"), (std::vector<std::string>{"K2", "Alt", "Ort", ""}));
    EXPECT_EQ(Keys(kunde_), std::vector<std::string>{"K2"});
    EXPECT_EQ(mask.keyChanged, 0);
}

TEST_F(RunSaveTest, ANewRecordIsCreatedAndCounted)
{
    OpenKunde();
    kvtest::FakeServerLog log;
    CMaske mask;
    Define(mask, 4);
    TypeKey("N1");
    // For kind 4, passing true prepares the new key N1 without the T883 question.
    ASSERT_EQ(mask.DB_Edit(true), 1) << "do not ask";
    Put(kunde_, 1, "Neu");
    const uint32_t count = mask.recordCount;
    // A newly created record raises recordCount by one. With save type 2 it stays held.
    EXPECT_EQ(mask.SaveRecord(false, nullptr, 2), 1);
    EXPECT_EQ(mask.recordCount, count + 1);
    EXPECT_EQ(mask.recordHeld, 1);
    EXPECT_EQ(Stored("N1")[1], "Neu");
    // A new record writes no "Datensatzänderung" line, unlike the changed records above.
    EXPECT_TRUE(ChangeLines(log).empty()) << "the log line is written for changed records";
}

TEST_F(RunSaveTest, NoToTheQuestionStoresNothing)
{
    OpenKunde();
    for (int saveType : {0, 2}) {
        SCOPED_TRACE(saveType);
        CMaske mask;
        Define(mask, 4);
        TypeKey("N1");
        ASSERT_EQ(mask.DB_Edit(true), 1);
        Put(kunde_, 1, "Neu");
        boxes_.Expect("T879 ?", ui::IDNO);
        uint8_t cancelled = 0;
        // No stores nothing. SaveRecord returns 0 for save type 2 and 1 for save type 0, and
        // cancelled stays 0, since No is not Cancel.
        EXPECT_EQ(mask.SaveRecord(true, &cancelled, saveType), saveType == 2 ? 0 : 1);
        EXPECT_EQ(cancelled, 0);
        EXPECT_TRUE(Stored("N1").empty());
    }
}

TEST_F(RunSaveTest, CancelKeepsTheHeldRecordHeldAndAnswersZero)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    CMaske mask;
    ASSERT_NO_FATAL_FAILURE(EditK1(mask));
    Put(kunde_, 1, "Neu");
    boxes_.Expect("T878 ?", ui::IDCANCEL);
    uint8_t cancelled = 0;
    // Cancel returns 0, sets cancelled, keeps the lock and leaves the mask editing K1.
    EXPECT_EQ(mask.SaveRecord(true, &cancelled, 0), 0);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(mask.recordHeld, 1);
    EXPECT_EQ(mask.searchState, 0);
    EXPECT_EQ(Stored("K1")[1], "Alt");
    // Without a question, the still-held record is written with the buffered "Neu".
    EXPECT_EQ(mask.SaveRecord(false, &cancelled, 0), 1) << "the next save writes";
    EXPECT_EQ(Stored("K1")[1], "Neu");
}

TEST_F(RunSaveTest, TheCheckProcedureRefusesAndViewingStoresNothing)
{
    OpenKunde();
    Make(kunde_, {"K1", "Alt", "Ort"});
    // A captureless lambda converted to the plain function pointer type that the table check slot
    // takes.
    static int32_t (*refuse)(uint16_t, int32_t) = [](uint16_t, int32_t) -> int32_t { return 0; };
    CMaske mask;
    ASSERT_NO_FATAL_FAILURE(EditK1(mask));
    Put(kunde_, 1, "Neu");
    // A table check that answers 0 makes SaveRecord return 0 and set cancelled, and the record
    // stays held.
    Tab(kunde_).procs1.tableCheck = refuse;
    uint8_t cancelled = 0;
    EXPECT_EQ(mask.SaveRecord(false, &cancelled, 0), 0);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(mask.recordHeld, 1);
    // Removes the check and releases the lock so the viewing mask below can read K1.
    Tab(kunde_).procs1.tableCheck = nullptr;
    DB_ReleaseRec(1);

    CMaske view;
    // Kind 16 reads K1 without a lock. A change typed into the buffer is neither asked about nor
    // stored.
    Define(view, 16);
    TypeKey("K1");
    ASSERT_EQ(view.DB_Edit(false), 1);
    Put(kunde_, 1, "Neu");
    EXPECT_EQ(view.SaveRecord(true, &cancelled, 0), 1) << "nothing counts as changed in view";
    EXPECT_EQ(Stored("K1")[1], "Alt");
}

TEST_F(RunSaveTest, AMemoryMaskTouchesNoTable)
{
    OpenKunde();
    CMaske mask;
    Define(mask, 4);
    // Mode 1 prepares M1 even though the table has no such record, and its save leaves the table
    // untouched.
    mask.maskMode = 1;
    TypeKey("M1");
    EXPECT_EQ(mask.DB_Edit(false), 1);
    EXPECT_EQ(mask.SaveRecord(true, nullptr, 0), 1);
    EXPECT_TRUE(Stored("M1").empty());
    mask.maskMode = 3;
    EXPECT_EQ(mask.DB_Edit(false), 1) << "mode 3: the caller prepared the record";
}

TEST_F(RunSaveTest, ProcedureSlotsFollowTheButtonIds)
{
    OpenKunde();
    static int32_t (*proc)(int32_t) = [](int32_t) -> int32_t { return 0; };
    CMaske mask;
    Define(mask);
    // Button 40145 binds slot 5, and 40150 and 40151 bind slots 10 and 11. Name, the second field,
    // is stored as firstField + 1.
    mask.DB_Proc(40145, proc, 0, "Kunde->Name", 7, 0, 1);
    EXPECT_EQ(mask.procs[5].procedure, proc);
    EXPECT_EQ(mask.procs[5].field, Tab(kunde_).firstField + 1);
    EXPECT_EQ(mask.procs[5].table, kunde_);
    EXPECT_EQ(mask.procs[5].value, 7u);
    EXPECT_EQ(mask.procs[5].flag, 1);
    mask.DB_Proc(40500, proc, 0, "", 1, 0, 0);
    EXPECT_EQ(mask.procs[89].procedure, proc) << "an id outside the range binds slot 89";
    EXPECT_EQ(mask.procs[89].field, kNoMaskField);

    Masks().dataProcPermission = []() -> int32_t { return 1; };
    // The test expects value 3 to be stored as 6 with a last argument of 0, and as 7 with a last
    // argument of 1. The flag is 1 only in the first call.
    mask.DB_DatenProc(40150, proc, 3, 0);
    EXPECT_EQ(mask.procs[10].value, 6u);
    EXPECT_EQ(mask.procs[10].flag, 1) << "the application permits it";
    mask.DB_DatenProc(40151, proc, 3, 1);
    EXPECT_EQ(mask.procs[11].value, 7u);
    EXPECT_EQ(mask.procs[11].flag, 0);
}

TEST_F(RunSaveTest, SubPagesAreNumberedAndADoubleDefinitionReplacesTheDialog)
{
    OpenKunde();
    CMaske mask;
    Define(mask);
    // Sub-page 1 takes the Ort field as its flag field, at firstField + 2, and pageCount counts
    // the main page too, giving 2.
    mask.DB_ZusatzDaten(500, "Seite 1", "Kunde->Ort");
    ASSERT_NE(mask.pages[1].dialog, nullptr);
    EXPECT_EQ(mask.pages[1].dialog->page, 1);
    EXPECT_EQ(mask.pages[1].flagField, Tab(kunde_).firstField + 2);
    EXPECT_EQ(mask.pageCount, 2);
    EXPECT_EQ(mask.currentDefPage, 1);
    // "*" as the field name leaves sub-page 2 without a table.
    mask.DB_ZusatzDaten(501, "", "*");
    EXPECT_EQ(mask.pages[2].table, kNoMaskTable);
    // The page count pointing back at a defined page: reported, defined again.
    mask.pageCount = 2;
    // Makes the old page-2 dialog current, so the check below can see that replacing it clears the
    // current dialog.
    CMaskDialog::SetCurrent(mask.pages[2].dialog.get());
    boxes_.Expect("DB_ZusatzDaten() - Unterseite doppelt belegt: 2", ui::IDOK);
    mask.DB_ZusatzDaten(502, "", "");
    boxes_.Verify();
    EXPECT_EQ(mask.pages[2].dialog->TemplateId(), 502);
    EXPECT_EQ(CMaskDialog::Current(), nullptr) << "the replaced dialog is no longer current";
    // At 33 pages, DB_ZusatzDaten reports too many pages and leaves the count unchanged.
    mask.pageCount = 33;
    boxes_.Expect("DB_ZusatzDaten() - zu viele Seiten", ui::IDOK);
    mask.DB_ZusatzDaten(503, "", "");
    EXPECT_EQ(mask.pageCount, 33);
}

}  // namespace
