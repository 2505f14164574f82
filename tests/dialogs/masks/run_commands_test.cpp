// The commands of a running mask on its real dialog over a real table: the
// busy guard, OK and Cancel, call procedures and close requests, navigation,
// sub-pages, and a whole run end to end.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <string>
#include <vector>

#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/messages/readonly.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_fixture.h"
#include "support/widget_access.h"
#include "tables/open/open.h"
#include "tables/write/write.h"
#include "ui/app/beep.h"
#include "ui/app/virtual_keys.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

constexpr int kMain = 39201;
constexpr int kSub = 39202;
constexpr int kCmdNr = 1000, kCmdName = 1001, kCmdOrt = 1002, kSubOrt = 1010;

void RegisterTemplates()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    runtest::RegisterOkCancelTemplate(kMain, "Kunde", 220, 120,
                                      {
                                          {kCmdNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                                          {kCmdName, ui::ControlKind::Edit, "", 5, 20, 80, 12, tab},
                                          {kCmdOrt, ui::ControlKind::Edit, "", 5, 35, 80, 12, tab},
                                          {40140, ui::ControlKind::PushButton, "P1", 100, 5, 40, 14, tab},
                                          {40141, ui::ControlKind::PushButton, "P2", 100, 20, 40, 14, tab},
                                          {40107, ui::ControlKind::PushButton, "Seite", 100, 35, 40, 14, tab},
                                      },
                                      100, 90);
    runtest::RegisterOkCancelTemplate(kSub, "Seite", 150, 60, {{kSubOrt, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab}},
                                      5, 40);
}

// A mask whose hooks the tests script.
class ScriptedMask : public CMaske {
public:
    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override
    {
        if (page == 0 && onMainOpen)
            onMainOpen(dialog);
        if (page == 1) {
            ++subOpened;
            if (onSubOpen)
                onSubOpen(dialog);
        }
        return CMaske::InitDialog(page, tabPage, dialog);
    }
    bool CanEndSubPage(uint8_t, int32_t) override { return endAnswers.empty() ? true : Next(); }
    bool Next()
    {
        const bool b = endAnswers.front();
        endAnswers.erase(endAnswers.begin());
        return b;
    }
    // The key hook: records the keys and answers `keyAnswer`, leaving
    // `keyCloseRequest` behind.
    intptr_t OnKeyDown(uint32_t key, uint32_t, uint32_t) override
    {
        keys.push_back(key);
        if (keyAnswer)
            Run().closeRequest = keyCloseRequest;
        return keyAnswer;
    }
    intptr_t OnMouseWheel(uint32_t flags, int32_t delta, int32_t, int32_t) override
    {
        wheels.emplace_back(flags, delta);
        wheelPage = Masks().currentPage;
        return wheelAnswer;
    }
    std::vector<std::pair<uint32_t, int32_t>> wheels;
    intptr_t wheelAnswer = 0;
    int wheelPage = -1;
    std::vector<uint32_t> keys;
    intptr_t keyAnswer = 0;
    uint8_t keyCloseRequest = kCloseNone;
    std::function<void(CMaskDialog*)> onMainOpen, onSubOpen;
    std::vector<bool> endAnswers;
    int subOpened = 0;
};

int g_runs = 0;
std::function<void()> g_proc;
int32_t Proc(int32_t)
{
    ++g_runs;
    if (g_proc)
        g_proc();
    return 0;
}

class RunCommandsTest : public runtest::RunFixture {
protected:
    RunCommandsTest()
    {
        for (int n : {802, 874, 875, 876, 877, 878, 879, 880, 881, 882, 883})
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).c_str());
        RegisterTemplates();
        OpenKunde();
        Make(kunde_, {"K1", "Alt", "Ort1"});
        Make(kunde_, {"K2", "Zwei", "Ort2"});
        g_runs = 0;
        g_proc = nullptr;
        previousBeep_ = ui::SetBeepHandler([this] { ++beeps_; });
    }
    ~RunCommandsTest() override
    {
        if (dialog_ && dialog_->IsWindow())
            dialog_->DestroyWindow();
        mask_.FreeDefinition();
        ui::SetBeepHandler(previousBeep_);
        g_proc = nullptr;
    }
    // Defines the mask (page 0: Nr, Name, Ort; sub-page 1: Ort) and opens its
    // main page modelessly, in the search state of mask mode 0.
    void Open(uint8_t mode = 0)
    {
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kMain, 6), 1);
        mask_.DB_MFeldByName("Kunde->Nr", kCmdNr);
        mask_.DB_MFeldByName("Kunde->Name", kCmdName);
        mask_.DB_MFeldByName("Kunde->Ort", kCmdOrt);
        mask_.DB_ZusatzDaten(kSub, "", "");
        mask_.DB_MFeldByName("Kunde->Ort", kSubOrt);
        mask_.DB_Proc(40140, Proc, 0, "", 0, 0, 0);
        mask_.editKind = 4;
        mask_.maskMode = mode;
        mask_.searchState = mode == 0 ? 1 : 0;
        mask_.result = 1;  // as a run sets it
        Use(kunde_);
        Zero(kunde_);
        dialog_ = mask_.pages[0].dialog.get();
        ASSERT_TRUE(dialog_->Create());
        QApplication::processEvents();
    }
    intptr_t Send(int id, intptr_t param = 0)
    {
        const intptr_t r = dialog_->SendCommand(id, 0, param);
        QApplication::processEvents();
        return r;
    }
    // Types a key and prepares its record with OK.
    void Prepare(const std::string& nr)
    {
        dialog_->SetItemText(kCmdNr, nr);
        Send(ui::IDOK);
        ASSERT_EQ(mask_.searchState, 0) << nr;
    }

    ScriptedMask mask_;
    CMaskDialog* dialog_ = nullptr;
    int beeps_ = 0;
    std::function<void()> previousBeep_;
};

TEST_F(RunCommandsTest, OkPreparesStoresEmptiesAndStaysOpenAndCancelCloses)
{
    kvtest::FakeServerLog log;
    Open();
    Prepare("K1");
    EXPECT_EQ(mask_.recordHeld, 1);
    EXPECT_EQ(dialog_->GetItemText(kCmdName), "Alt");
    dialog_->SetItemText(kCmdName, "Neu");
    boxes_.Expect("T878 ?", ui::IDYES);
    EXPECT_EQ(Send(ui::IDOK), 1);
    EXPECT_TRUE(dialog_->IsWindow());
    EXPECT_EQ(dialog_->EndCode(), 0) << "OK stays open";
    EXPECT_EQ(mask_.searchState, 1);
    EXPECT_EQ(dialog_->GetItemText(kCmdName), "") << "the mask is empty for the next key";
    EXPECT_EQ(Stored("K1")[1], "Neu");
    EXPECT_EQ(ProtocolOf("K1"), (std::vector<std::pair<std::string, int32_t>>{{"NAME", 1}}));
    Send(ui::IDCANCEL);
    EXPECT_EQ(dialog_->EndCode(), ui::IDCANCEL);
    EXPECT_EQ(mask_.result, 0);
}

TEST_F(RunCommandsTest, CancelAnsweredNoReleasesTheRecordAndForgetsIt)
{
    Open();
    Prepare("K1");
    dialog_->SetItemText(kCmdName, "Neu");
    // The write is refused (read-only mode): the question 876, answered no.
    base::SetReadOnlyMode(true);
    boxes_.Expect("T878 ?", ui::IDYES);
    boxes_.ExpectContaining("T808", ui::IDOK);
    boxes_.Expect("T876 ?", ui::IDNO);
    Send(ui::IDCANCEL);
    base::SetReadOnlyMode(false);
    EXPECT_EQ(mask_.recordHeld, 0) << "released: no later save writes without the lock";
    EXPECT_EQ(dialog_->EndCode(), ui::IDCANCEL);
    EXPECT_EQ(Stored("K1")[1], "Alt");
}

// A new record whose create is refused once although the write access was
// granted (another station took the table in between): the mask asks whether to
// try again; yes takes the access afresh and stores; no stores nothing, and
// going on with the edit keeps the new record prepared, so the next OK stores it.
TEST_F(RunCommandsTest, ACreateRefusedOnceIsRetriedWhenTheUserSaysSo)
{
    base::LanguagePool_AddText(24, "Tabelle %1 belegt");
    std::vector<std::string> keys{"K1", "K2"};
    for (auto [answer, nr] : {std::pair{ui::IDYES, "N8"}, std::pair{ui::IDNO, "N9"}}) {
        SCOPED_TRACE(nr);
        Open();
        dialog_->SetItemText(kCmdNr, nr);
        boxes_.Expect("T883 ?", ui::IDYES);
        Send(ui::IDOK);
        ASSERT_EQ(mask_.searchState, 0);
        dialog_->SetItemText(kCmdName, "Neu");
        const uint32_t count = mask_.recordCount;
        tables::RefuseNextCreates(1, 2);
        boxes_.Expect("T879 ?", ui::IDYES);
        boxes_.ExpectContaining("belegt", answer);
        if (answer == ui::IDNO)
            boxes_.Expect("Bearbeitung fortsetzen ?", ui::IDYES);
        Send(ui::IDOK);
        boxes_.Verify();
        if (answer == ui::IDYES) {
            EXPECT_EQ(Stored(nr), (std::vector<std::string>{nr, "Neu", "", ""}));
            EXPECT_EQ(mask_.recordCount, count + 1);
            EXPECT_EQ(mask_.searchState, 1) << "stored: the mask waits for the next key";
        } else {
            EXPECT_TRUE(Stored(nr).empty());
            EXPECT_EQ(mask_.recordCount, count);
            EXPECT_EQ(mask_.searchState, 0) << "the new record stays prepared";
            EXPECT_EQ(dialog_->GetItemText(kCmdName), "Neu") << "the input stays";
            boxes_.Expect("T879 ?", ui::IDYES);
            Send(ui::IDOK);
            EXPECT_EQ(Stored(nr), (std::vector<std::string>{nr, "Neu", "", ""}));
        }
        keys.push_back(nr);
        EXPECT_EQ(Keys(kunde_), keys) << "stored once";
        Send(ui::IDCANCEL);
        dialog_->DestroyWindow();
        dialog_ = nullptr;
        mask_.FreeDefinition();
    }
}

TEST_F(RunCommandsTest, CommandsWhileBusyAreAnsweredOneAndThe501stIsReportedWithTheMarkersKept)
{
    Open(1);
    mask_.busy = 1;
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(dialog_->SendCommand(40140), 1);
    EXPECT_EQ(dialog_->SendCommand(40140, 0x300), 1) << "a notification is not counted";
    boxes_.Expect("TEST: Ein Speicherfehler ist aufgetreten, Code=0010", ui::IDOK);
    EXPECT_EQ(dialog_->SendCommand(40140), 1);
    boxes_.Verify();
    EXPECT_EQ(mask_.busy, 1) << "the busy marker stays: the work that set it is not finished";
    EXPECT_EQ(mask_.nestingMax, 501u);
    EXPECT_EQ(g_runs, 0);
    mask_.busy = 0;
    Send(40140);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(mask_.nesting, 0u);
}

TEST_F(RunCommandsTest, AProcedureCommandBeforeTheInitialisationRunsOnceAfterIt)
{
    mask_.onMainOpen = [&](CMaskDialog* d) {
        EXPECT_EQ(d->SendCommand(40140, 0, 1), 0);
        EXPECT_EQ(d->SendCommand(40140, 0, 2), 0) << "a second one replaces the first";
        EXPECT_EQ(d->SendCommand(ui::IDOK), 1) << "other commands are answered 1";
    };
    Open(1);
    QApplication::processEvents();
    EXPECT_EQ(g_runs, 1);
}

TEST_F(RunCommandsTest, CloseRequestsAfterAProcedureEndTheDialog)
{
    struct Case {
        uint8_t request;
        int endCode;
        const char* reason;
    } cases[] = {
        {kCloseOkDialog, ui::IDOK, "3 ends it as with OK"},
        {kCloseCancelMask, ui::IDCANCEL, "2 as with Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Open(1);
        g_proc = [&] { dialogs::Run().closeRequest = c.request; };
        Send(40140);
        QApplication::processEvents();
        EXPECT_EQ(dialog_->EndCode(), c.endCode);
        dialog_->DestroyWindow();
        mask_.FreeDefinition();
        dialog_ = nullptr;
        dialogs::Run().closeRequest = 0;
    }
}

TEST_F(RunCommandsTest, ProcedureKindsKeepOrRereadTheRecord)
{
    Open();
    Prepare("K1");
    // Kind 2 may change the record freely: the buffer holds the old record after it.
    mask_.procs[0].kind = 2;
    g_proc = [&] { Put(kunde_, 1, "Anders"); };
    Send(40140);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(Field(1), "Alt");
    EXPECT_EQ(dialog_->GetItemText(kCmdName), "Alt");
    // Kind 3 reads the record again; a record that is gone gives text 874.
    mask_.procs[0].kind = 3;
    g_proc = [&] { Put(kunde_, 0, "ZZ"); };
    boxes_.ExpectContaining("T874", ui::IDOK);
    Send(40140);
    boxes_.Verify();
    EXPECT_EQ(mask_.recordHeld, 0);
    EXPECT_EQ(mask_.searchState, 1);
    EXPECT_EQ(dialog_->GetItemText(kCmdName), "");
}

TEST_F(RunCommandsTest, NextAtTheEndBeepsAndShowsTheLastRecord)
{
    Open();
    Prepare("K1");
    Send(40710);
    EXPECT_EQ(beeps_, 0);
    EXPECT_EQ(dialog_->GetItemText(kCmdNr), "K2");
    Send(40710);
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(dialog_->GetItemText(kCmdNr), "K2");
    EXPECT_EQ(mask_.recordHeld, 1);
    Send(40711);
    EXPECT_EQ(dialog_->GetItemText(kCmdNr), "K1");
    Send(40711);
    EXPECT_EQ(beeps_, 2) << "previous at the start beeps";
}

TEST_F(RunCommandsTest, NavigationAfterStoreAndNewAsks877AndNoOnlyEmptiesTheMask)
{
    Open();
    Prepare("K1");
    Send(40104);
    EXPECT_EQ(mask_.keyGiven, 1);
    EXPECT_EQ(mask_.searchState, 1);
    boxes_.Expect("T877 ?", ui::IDNO);
    Send(40710);
    boxes_.Verify();
    EXPECT_EQ(mask_.keyGiven, 0);
    EXPECT_EQ(mask_.searchState, 1) << "no move";
    EXPECT_EQ(dialog_->GetItemText(kCmdNr), "");
}

TEST_F(RunCommandsTest, RecordCommandsInTheSearchStateShowMessage802)
{
    Open();
    for (int id : {40102, 40103, 40104, 40106}) {
        SCOPED_TRACE(id);
        boxes_.ExpectContaining("T802", ui::IDOK);
        Send(id);
        boxes_.Verify();
    }
}

TEST_F(RunCommandsTest, ASubPageThatStoresFirstOpensNothingWhenTheStoreFails)
{
    Open();
    Prepare("K1");
    mask_.pages[1].kind = 1;
    dialog_->SetItemText(kCmdName, "Neu");
    static int32_t (*refuse)(uint16_t, int32_t) = [](uint16_t, int32_t) -> int32_t { return 0; };
    Tab(kunde_).procs1.tableCheck = refuse;
    boxes_.Expect("T878 ?", ui::IDYES);
    Send(40107);
    EXPECT_EQ(mask_.subOpened, 0);
    Tab(kunde_).procs1.tableCheck = nullptr;
    mask_.onSubOpen = [](CMaskDialog* d) { d->PostCommand(ui::IDOK); };
    boxes_.Expect("T878 ?", ui::IDYES);
    Send(40107);
    EXPECT_EQ(mask_.subOpened, 1);
    EXPECT_EQ(Stored("K1")[1], "Neu") << "stored before it opened";
}

TEST_F(RunCommandsTest, CancellingASubPageRestoresItsTables)
{
    Open();
    Prepare("K1");
    mask_.onSubOpen = [&](CMaskDialog* d) {
        d->SetItemText(kSubOrt, "Woanders");
        d->PostCommand(ui::IDCANCEL);
    };
    Send(40107);
    EXPECT_EQ(mask_.subOpened, 1);
    EXPECT_EQ(Field(2), "Ort1");
    EXPECT_EQ(dialog_->GetItemText(kCmdOrt), "Ort1");
    EXPECT_EQ(mask_.result, 1);
}

TEST_F(RunCommandsTest, ARefusedEndReopensTheSubPage)
{
    Open();
    Prepare("K1");
    mask_.endAnswers = {false, true};
    mask_.onSubOpen = [&](CMaskDialog* d) { d->PostCommand(ui::IDOK); };
    Send(40107);
    EXPECT_EQ(mask_.subOpened, 2);
    EXPECT_TRUE(mask_.endAnswers.empty());
}

TEST_F(RunCommandsTest, CloseRequestFourInASubPageClosesBoth)
{
    Open(1);
    mask_.onSubOpen = [&](CMaskDialog* d) {
        dialogs::Run().closeRequest = kCloseOkMask;
        d->PostCommand(ui::IDOK);
    };
    Send(40107);
    QApplication::processEvents();
    EXPECT_EQ(mask_.subOpened, 1);
    EXPECT_EQ(dialog_->EndCode(), ui::IDOK);
}

// A whole run: the user types a new key, confirms, types a name, stores, and
// leaves; a second run finds the record, changes it, and the protocol has both.
TEST_F(RunCommandsTest, AWholeRunStoresARecordThatASecondRunFindsAndChanges)
{
    ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kMain, 3), 1);
    mask_.DB_MFeldByName("Kunde->Nr", kCmdNr);
    mask_.DB_MFeldByName("Kunde->Name", kCmdName);
    mask_.DB_MFeldByName("Kunde->Ort", kCmdOrt);
    std::vector<std::string> seen;
    std::string newName;
    dialogs::Run().applicationCommand = [](uint16_t, intptr_t param) {
        reinterpret_cast<std::function<void()>*>(param)->operator()();
    };
    CMaskDialog* d = mask_.pages[0].dialog.get();
    std::function<void()> typeKey = [&] { d->SetItemText(kCmdNr, "N1"); };
    std::function<void()> typeName = [&] {
        seen.push_back(d->GetItemText(kCmdName));
        d->SetItemText(kCmdName, newName);
    };
    mask_.onMainOpen = [&](CMaskDialog* dialog) {
        dialog->PostCommand(40100, 0, reinterpret_cast<intptr_t>(&typeKey));
        dialog->PostCommand(ui::IDOK);
        dialog->PostCommand(40100, 0, reinterpret_cast<intptr_t>(&typeName));
        dialog->PostCommand(ui::IDOK);
        dialog->PostCommand(ui::IDCANCEL);
    };
    Use(kunde_);
    Zero(kunde_);
    newName = "Erster";
    boxes_.Expect("T883 ?", ui::IDYES);
    boxes_.Expect("T879 ?", ui::IDYES);
    EXPECT_EQ(mask_.DB_Maske_Start(4, "Kunden", 0), 0) << "left with Cancel";
    boxes_.Verify();
    ASSERT_EQ(Stored("N1"), (std::vector<std::string>{"N1", "Erster", "", ""}));

    newName = "Zweiter";
    boxes_.Expect("T878 ?", ui::IDYES);
    EXPECT_EQ(mask_.DB_Maske_Start(4, "Kunden", 0), 0);
    boxes_.Verify();
    EXPECT_EQ(seen, (std::vector<std::string>{"", "Erster"}));
    ASSERT_EQ(Stored("N1").size(), 4u);
    EXPECT_EQ(Stored("N1")[1], "Zweiter");
    EXPECT_EQ(ProtocolOf("N1"), (std::vector<std::pair<std::string, int32_t>>{{"NAME", 1}}));
    EXPECT_EQ(Masks().runningMask, nullptr);
}

}  // namespace

namespace {

// Nested runs: a procedure of the outer mask runs an inner mask; afterwards
// the outer run's globals are current again, and an inner run inside a viewing
// run views.
TEST_F(RunCommandsTest, ANestedRunPutsTheOuterRunsGlobalsBack)
{
    ScriptedMask inner;
    ASSERT_EQ(inner.DB_Maske_Init(50010, 50011, kunde_, kMain, 3), 1);
    inner.DB_MFeldByName("Kunde->Nr", kCmdNr);
    inner.onMainOpen = [&](CMaskDialog* d) {
        EXPECT_EQ(Masks().runningMask, &inner);
        d->PostCommand(ui::IDCANCEL);
    };
    ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kMain, 3), 1);
    mask_.DB_MFeldByName("Kunde->Nr", kCmdNr);
    CMaskDialog* outer = mask_.pages[0].dialog.get();
    std::vector<int32_t> innerKinds;
    std::function<void()> runInner = [&] {
        EXPECT_EQ(inner.DB_Maske_Start(4, "", 0), 0);
        innerKinds.push_back(inner.editKind);
        EXPECT_EQ(Masks().runningMask, &mask_);
        EXPECT_EQ(Masks().runningEditKind, 16);
        EXPECT_EQ(CMaskDialog::Current(), outer);
        // Commands that came while the inner run was up were dropped: the
        // outer dialog is cancelled now.
        outer->PostCommand(ui::IDCANCEL);
    };
    mask_.onMainOpen = [&](CMaskDialog* d) { d->PostCommand(40100, 0, reinterpret_cast<intptr_t>(&runInner)); };
    dialogs::Run().applicationCommand = [](uint16_t, intptr_t param) {
        reinterpret_cast<std::function<void()>*>(param)->operator()();
    };
    CMaskDialog::SetCurrent(nullptr);
    EXPECT_EQ(mask_.DB_Maske_Start(16, "", 0), 0);
    EXPECT_EQ(innerKinds, std::vector<int32_t>{16}) << "inside a viewing run the inner run views";
    EXPECT_EQ(Masks().runningMask, nullptr);
    EXPECT_EQ(CMaskDialog::Current(), nullptr);
}

// A memory mask (mode 2) cancelled after changes asks, and puts the records of
// its tables back, the memory table's among them.
TEST_F(RunCommandsTest, CancellingAMemoryMaskPutsItsRecordsBack)
{
    const uint16_t memvar = writetest::WriteFixture::Open("MEMVARX", {"Wert A 10"});
    Put(memvar, 0, "vorher");
    Use(kunde_);
    Put(kunde_, 2, "Ort0");
    ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kMain, 3), 1);
    mask_.DB_MFeldByName("Kunde->Ort", kCmdOrt);
    mask_.DB_MFeldByName("MEMVARX->Wert", kCmdName);
    CMaskDialog* d = mask_.pages[0].dialog.get();
    std::function<void()> type = [&] {
        d->SetItemText(kCmdOrt, "Neu");
        d->SetItemText(kCmdName, "nachher");
    };
    mask_.onMainOpen = [&](CMaskDialog* dialog) {
        dialog->PostCommand(40100, 0, reinterpret_cast<intptr_t>(&type));
        dialog->PostCommand(ui::IDCANCEL);
    };
    dialogs::Run().applicationCommand = [](uint16_t, intptr_t param) {
        reinterpret_cast<std::function<void()>*>(param)->operator()();
    };
    boxes_.Expect("Alle Eingaben verwerfen ?", ui::IDYES);
    EXPECT_EQ(mask_.DB_Maske_Start(4, "", 2), 0);
    boxes_.Verify();
    EXPECT_EQ(Text(memvar, 0), "vorher");
    EXPECT_EQ(Text(kunde_, 2), "Ort0");
}

}  // namespace

// Command 40441 runs its procedure only when neither a database call, the
// memory manager, nor an earlier 40441 is busy; the announced work is counted
// down every time.
TEST_F(RunCommandsTest, PendingWorkRunsOnlyWhenNothingIsBusy)
{
    struct Case {
        uint8_t dbActive, memoryBusy, pendingByte;
        int runs;
    } cases[] = {
        {0, 0, 0, 1},
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 0, 1, 0},
    };
    Open(1);
    mask_.DB_Proc(40441, Proc, 0, "", 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dbActive) << int(c.memoryBusy) << int(c.pendingByte));
        g_runs = 0;
        dialogs::Run().pendingWork = 2;
        {
            CByteSetObj memory(base::TheMemManager().BusyByte(), c.memoryBusy);
            CByteSetObj pending(&mask_.pendingWork, c.pendingByte);
            // The command guard keeps every command out during a database call:
            // the command is handed on as the guard passes it.
            CByteSetObj db(&tables::OpenVars().DB_Aktiv, c.dbActive);
            EXPECT_EQ(dialog_->HandleCommand(40441, 0), 1);
        }
        EXPECT_EQ(g_runs, c.runs);
        EXPECT_EQ(dialogs::Run().pendingWork, 1);
    }
}

// The cash-register shortcuts of the fields are off while a procedure runs and
// on again afterwards.
TEST_F(RunCommandsTest, ProceduresRunWithTheCashRegisterSwitchesOff)
{
    Open(1);
    Masks().cashSwitch[0] = 1;
    Masks().cashSwitch[1] = 1;
    std::vector<int> seen;
    g_proc = [&] { seen = {Masks().cashSwitch[0], Masks().cashSwitch[1]}; };
    Send(40140);
    ASSERT_EQ(g_runs, 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 0}));
    EXPECT_EQ(Masks().cashSwitch[0], 1);
    EXPECT_EQ(Masks().cashSwitch[1], 1);
}

// The mask's key hook sees each key once; when it takes the key, the close
// request it left ends the dialog, and the key does nothing else.
TEST_F(RunCommandsTest, AKeyHookThatTakesTheKeyHonoursItsCloseRequest)
{
    struct Case {
        intptr_t answer;
        uint8_t request;
        int endCode;  // 0: still open
    } cases[] = {
        {0, kCloseOkDialog, 0},
        {1, kCloseNone, 0},
        {1, kCloseOkDialog, ui::IDOK},
        {1, kCloseOkMask, ui::IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << "/" << int(c.request));
        Open(1);
        mask_.keys.clear();
        mask_.keyAnswer = c.answer;
        mask_.keyCloseRequest = c.request;
        dialog_->Item(kCmdName)->SetFocus();
        QApplication::processEvents();
        masktest::PressOn(*dialog_, Qt::Key_F2);
        EXPECT_EQ(mask_.keys, (std::vector<uint32_t>{ui::VK_F2}));
        EXPECT_EQ(dialog_->EndCode(), c.endCode);
        if (dialog_->IsWindow())
            dialog_->DestroyWindow();
        mask_.FreeDefinition();
        dialog_ = nullptr;
        dialogs::Run().closeRequest = kCloseNone;
    }
}

// A procedure button as the default button takes OK's place; focusing the first
// field (mask mode 0) and showing the current tab page make OK the default again.
TEST_F(RunCommandsTest, OkRunsTheDefaultProcedureButtonUntilTheMaskMakesOkTheDefault)
{
    Open(1);
    dialog_->SetDefaultId(40140);
    EXPECT_EQ(Send(ui::IDOK), 1);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(dialog_->EndCode(), 0);
    dialog_->FocusFirstField();
    EXPECT_EQ(dialog_->DefaultId(), 40140) << "only mask mode 0 moves the default on the first field";
    dialog_->ShowCurrentTabPage();
    EXPECT_EQ(dialog_->DefaultId(), ui::IDOK);
    dialog_->DestroyWindow();
    mask_.FreeDefinition();

    Open(0);
    dialog_->SetDefaultId(40140);
    dialog_->FocusFirstField();
    EXPECT_EQ(dialog_->DefaultId(), ui::IDOK);
    // Return in the key field is OK again: the record is prepared.
    dialog_->SetItemText(kCmdNr, "K1");
    dialog_->Item(kCmdNr)->SetFocus();
    masktest::PressOn(*dialog_, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(mask_.searchState, 0);
    EXPECT_EQ(dialog_->GetItemText(kCmdName), "Alt");
    EXPECT_EQ(g_runs, 1);
}

// A turn of the wheel in a field without a wheel list reaches the mask's wheel
// hook once, with the key state and the page; the hook's answer eats it.
TEST_F(RunCommandsTest, TheWheelReachesTheMasksHookOnce)
{
    Open(1);
    dialog_->ShowWindow(ui::SW_SHOW);
    dialog_->Item(kCmdName)->SetFocus();
    QApplication::processEvents();
    dialog_test::Wheel(ui::WidgetForTests(*dialog_->Item(kCmdOrt)), -240, Qt::ControlModifier);
    EXPECT_EQ(mask_.wheels, (std::vector<std::pair<uint32_t, int32_t>>{{0x8u, -240}}));
    EXPECT_EQ(mask_.wheelPage, 0);
    mask_.wheelAnswer = 1;
    Masks().cashSwitch[0] = 1;
    dialog_test::Wheel(ui::WidgetForTests(*dialog_), 120, Qt::ShiftModifier);
    EXPECT_EQ(mask_.wheels.back(), (std::pair<uint32_t, int32_t>{0x4u, 120}));
    EXPECT_EQ(mask_.wheels.size(), 2u);
    EXPECT_EQ(Masks().cashSwitch[0], 1);
}
