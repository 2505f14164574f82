// The field commands of a running mask, worked as a user works them over real
// tables: the list button or F4 on a linked field opens the linked table's
// list, Enter takes a row into the field and shows its record, Escape leaves
// the field as it was; the key field's list prepares the chosen record; the
// step keys walk the linked table; the data and new buttons run the linked
// table's edit procedure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/lists/vlobject.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_maskuser.h"
#include "support/widget_access.h"
#include "tables/globals/globals.h"
#include "ui/app/beep.h"
#include "ui/controls/views.h"
#include "ui/dialog/dialog_template.h"
#include "ui/dialog_support.h"

namespace {

using namespace dialogs;

constexpr int kFieldCmdTemplate = 39231;
// The template's control ids: three edit fields for the customer's Nr, Name and Plz, a list button
// next to Plz, an edit that shows the linked place's name, and the data and new buttons. OpenMask
// binds kPlzList, kPlzData and kPlzNew to the Plz field.
constexpr int kFieldCmdNr = 1000, kFieldCmdName = 1001, kFieldCmdPlz = 1002, kPlzList = 1003, kOrtName = 1004,
              kPlzData = 1005, kPlzNew = 1006;

void RegisterTemplate()
{
    // kOrtName gets no WS_TABSTOP, so tabbing skips the linked name. The controls 40141, 39900 and
    // 39901 are used only by the procedure-button and double-click tests.
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    runtest::RegisterOkCancelTemplate(kFieldCmdTemplate, "Kunde", 240, 120,
                                      {
                                          {kFieldCmdNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                                          {kFieldCmdName, ui::ControlKind::Edit, "", 5, 20, 80, 12, tab},
                                          {kFieldCmdPlz, ui::ControlKind::Edit, "", 5, 35, 50, 12, tab},
                                          {kPlzList, ui::ControlKind::PushButton, "...", 60, 35, 14, 12, tab},
                                          {kOrtName, ui::ControlKind::Edit, "", 80, 35, 100, 12, ui::WS_VISIBLE},
                                          {kPlzData, ui::ControlKind::PushButton, "Daten", 5, 50, 40, 14, tab},
                                          {kPlzNew, ui::ControlKind::PushButton, "Neu", 50, 50, 40, 14, tab},
                                          {40141, ui::ControlKind::PushButton, "P2", 95, 50, 40, 14, tab},
                                          {39900, ui::ControlKind::ListView, "", 5, 70, 80, 14, tab},
                                          {39901, ui::ControlKind::ListBox, "", 90, 70, 80, 14, tab},
                                      },
                                      100, 90);
}

QWidget* VisibleModal()
{
    // The list that a field command opens shows up as a visible modal top-level widget. This
    // returns the first such widget, or null while no list is up.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            return w;
    return nullptr;
}

// Presses a key on what has the focus in the list that is up.
void PressInList(int key)
{
    // The key goes to the list's focused control when there is one. Otherwise it goes to the modal
    // window itself. ASSERT_NE only leaves this helper, not the calling test.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : VisibleModal();
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    // Both press and release are sent, then queued events run, so the list has handled the key
    // before the next one is sent.
    QApplication::processEvents();
}

// Runs the keys one after the other in the list once it is up; counts the
// lists it saw.
class ListUser {
public:
    // The object owns itself. It is made on the heap by WhenListShown and deletes itself in Next,
    // so no pointer to it may be kept.
    explicit ListUser(std::vector<int> keys, int* shown) : keys_(std::move(keys)), shown_(shown) {}
    void Next()
    {
        // With no keys left, or an empty key list, the object deletes itself without touching a
        // list.
        if (k_ >= keys_.size()) {
            delete this;
            return;
        }
        // Click and Press open the list and return only after it ends. The keys therefore come
        // from timers firing inside the list's event loop, and this branch polls every millisecond
        // until the list is up.
        if (!VisibleModal()) {
            QTimer::singleShot(1, [this] { Next(); });
            return;
        }
        // A list is counted once, when its first key is sent, so g_lists tells how many lists
        // opened.
        if (k_ == 0 && shown_)
            ++*shown_;
        PressInList(keys_[k_++]);
        // After the last key the list may already be closed and no further Next would be useful,
        // so the object is freed here.
        if (k_ >= keys_.size()) {
            delete this;  // the list may have ended with the last key
            return;
        }
        // A zero-delay timer lets the list finish handling this key before the next one goes in.
        QTimer::singleShot(0, [this] { Next(); });
    }

private:
    std::vector<int> keys_;
    int* shown_;
    size_t k_ = 0;
};

// This is reset by the fixture for each test; tests compare it with the number of lists they
// expect to have opened.
int g_lists = 0;
// Must be called before the Click or Press that opens the list, because the keys can only be sent
// from inside the list's event loop.
void WhenListShown(std::vector<int> keys)
{
    auto* user = new ListUser(std::move(keys), &g_lists);
    QTimer::singleShot(0, [user] { user->Next(); });
}

int g_procRuns = 0;
// Registered with DB_Proc as a button's procedure. It only counts its runs in g_procRuns.
int32_t CountProc(int32_t)
{
    ++g_procRuns;
    return 0;
}

// The values -1 and 255 mean the edit procedure never ran. EditOrt overwrites them with the record
// context and the run's lockedField as they are at the call.
int32_t g_editContext = -1;
uint8_t g_editLocked = 255;
std::function<void()> g_edit;
void EditOrt()
{
    g_editContext = DBI_SatzKontext;
    g_editLocked = dialogs::Run().lockedField;
    // The test's hook runs last, so it sees the linked table's buffer as the mask handed it over
    // and may change it.
    if (g_edit)
        g_edit();
}

class RunFieldCommandsTest : public runtest::MaskUserFixture {
protected:
    RunFieldCommandsTest() : MaskUserFixture({802, 874, 875, 876, 877, 878, 1511})
    {
        RegisterTemplate();
        // Ort is keyed by postcode and has a second index by name. Kunde's Plz links to Ort, which
        // is why the mask can show Ort->Name beside it.
        ort_ = Open("Ort", {"Plz A 5 HI", "Name A 20 SI_ByName_1"});
        kunde_ = Open("Kunde", {"Nr A 6 HI", "Name A 20", "Plz A 5 SF_Ort"});
        Make(ort_, {"10115", "Berlin"});
        Make(ort_, {"20095", "Hamburg"});
        Make(ort_, {"80331", "Muenchen"});
        // K1 points at Hamburg and K2 has no postcode, so every test on K1 starts from 20095
        // Hamburg.
        Make(kunde_, {"K1", "Alt", "20095"});
        Make(kunde_, {"K2", "Zwei", ""});
        g_lists = 0;
        g_procRuns = 0;
        g_editContext = -1;
        g_editLocked = 255;
        g_edit = nullptr;
        // Beeps are counted in place of sounding; the previous handler is put back in the
        // destructor.
        previousBeep_ = ui::SetBeepHandler([this] { ++beeps_; });
    }
    ~RunFieldCommandsTest() override
    {
        Close();
        ui::SetBeepHandler(previousBeep_);
        // g_edit may capture a test's locals by reference, and Ort's edit procedure would call it.
        // Both are cleared so nothing reaches a finished test's stack.
        T(ort_).procs2.edit = nullptr;
        g_edit = nullptr;
    }
    void OpenMask(uint16_t nameListButton = 0)
    {
        // The fields are numbered in the order of DB_MFeldByName: 0 Nr, 1 Name, 2 Plz, 3 the
        // linked name. That is why Field(2) gets the data and new buttons and Field(1) the name's
        // list button.
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kFieldCmdTemplate, 4), 1);
        mask_.DB_MFeldByName("Kunde->Nr", kFieldCmdNr);
        mask_.DB_MFeldByName("Kunde->Name", kFieldCmdName);
        mask_.DB_MFeldByName("Kunde->Plz", kFieldCmdPlz, kPlzList);
        mask_.DB_MFeldByName("Ort->Name NAI", kOrtName);
        mask_.Field(2)->datenId = kPlzData;
        mask_.Field(2)->neuId = kPlzNew;
        // A nonzero nameListButton makes that control the Name field's list button and also a
        // procedure button running CountProc.
        if (nameListButton) {
            mask_.Field(1)->vlId = nameListButton;
            mask_.DB_Proc(nameListButton, CountProc, 0, "", 0, 0, 0);
        }
        OpenInSearchState(kunde_);
    }
    intptr_t Send(int id, intptr_t param = 0)
    {
        // Events are processed after the command so the mask's reaction is done before the caller
        // checks it.
        const intptr_t r = dialog_->SendCommand(id, 0, param);
        QApplication::processEvents();
        return r;
    }
    void Prepare(const std::string& nr) { MaskUserFixture::Prepare(kFieldCmdNr, nr); }

    uint16_t ort_ = 0;
    int beeps_ = 0;
    std::function<void()> previousBeep_;
};

TEST_F(RunFieldCommandsTest, TheListButtonOfALinkedFieldPutsTheChosenKeyIntoTheField)
{
    OpenMask();
    Prepare("K1");
    EXPECT_EQ(dialog_->GetItemText(kOrtName), "Hamburg");
    // The typed name must survive taking a row from the list.
    dialog_->SetItemText(kFieldCmdName, "Neu");
    // Two rows down from the first record: Muenchen.
    WhenListShown({Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    // The list is ordered by key: Home lands on Berlin, and two Down presses reach Muenchen.
    Click(kPlzList);
    EXPECT_EQ(g_lists, 1);
    EXPECT_EQ(dialog_->GetItemText(kFieldCmdPlz), "80331");
    EXPECT_EQ(dialog_->GetItemText(kOrtName), "Muenchen") << "the linked record shows";
    EXPECT_EQ(dialog_->GetItemText(kFieldCmdName), "Neu") << "what was typed before stays";
    StoreWithOk();
    EXPECT_EQ(Stored("K1"), (std::vector<std::string>{"K1", "Neu", "80331"}));
}

TEST_F(RunFieldCommandsTest, EscapeInTheListOfF4LeavesTheFieldAsItWas)
{
    OpenMask();
    Prepare("K1");
    // Down moves the selection but Escape drops it, so the screen, the Kunde buffer and the held
    // record all stay as they were.
    WhenListShown({Qt::Key_Down, Qt::Key_Escape});
    Press(kFieldCmdPlz, Qt::Key_F4);
    EXPECT_EQ(g_lists, 1) << "F4 on the linked field opens its list";
    EXPECT_EQ(dialog_->GetItemText(kFieldCmdPlz), "20095");
    EXPECT_EQ(dialog_->GetItemText(kOrtName), "Hamburg");
    EXPECT_EQ(Text(kunde_, 2), "20095");
    EXPECT_EQ(mask_.recordHeld, 1);
}

TEST_F(RunFieldCommandsTest, TheKeyFieldsListPreparesTheChosenRecord)
{
    OpenMask();
    // F4 in the key field in the search state: the list of the mask's own table.
    WhenListShown({Qt::Key_Home, Qt::Key_Down, Qt::Key_Return});
    Press(kFieldCmdNr, Qt::Key_F4);
    EXPECT_EQ(g_lists, 1);
    EXPECT_EQ(mask_.searchState, 0);
    EXPECT_EQ(dialog_->GetItemText(kFieldCmdNr), "K2");
    EXPECT_EQ(dialog_->GetItemText(kFieldCmdName), "Zwei");
    EXPECT_EQ(mask_.recordHeld, 1);
}

TEST_F(RunFieldCommandsTest, StepKeysWalkTheLinkedTableAndBeepAtItsEnds)
{
    OpenMask();
    Prepare("K1");
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        const char* plz;
        const char* name;
        // Each row's plz, name and beeps are the state expected after that key; beeps is a running
        // total across the rows.
        int beeps;
    } steps[] = {
        {Qt::Key_F8, Qt::NoModifier, "80331", "Muenchen", 0},     // next
        {Qt::Key_F8, Qt::NoModifier, "80331", "Muenchen", 1},     // next at the end
        {Qt::Key_F7, Qt::ShiftModifier, "10115", "Berlin", 1},    // first
        {Qt::Key_F7, Qt::NoModifier, "10115", "Berlin", 2},       // previous at the start
        {Qt::Key_F8, Qt::ShiftModifier, "80331", "Muenchen", 2},  // last
        {Qt::Key_F7, Qt::NoModifier, "20095", "Hamburg", 2},      // previous
        {Qt::Key_F7, Qt::NoModifier, "10115", "Berlin", 2},       // previous again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.plz);
        Press(kFieldCmdPlz, s.key, s.mods);
        EXPECT_EQ(dialog_->GetItemText(kFieldCmdPlz), s.plz);
        EXPECT_EQ(dialog_->GetItemText(kOrtName), s.name);
        EXPECT_EQ(beeps_, s.beeps);
    }
    StoreWithOk();
    // The last step left Berlin in the field, so the stored postcode is 10115.
    EXPECT_EQ(Stored("K1")[2], "10115");
}

// The application uses the linked table by its name index: the step keys walk
// the places by name, not by postcode, although each step and each load pass
// reads the linked record by its key.
TEST_F(RunFieldCommandsTest, StepKeysWalkTheLinkedTableInTheIndexItIsUsedIn)
{
    // Aachen comes between Hamburg and Muenchen by postcode but first by name. Use puts Ort on
    // index 1, so the name order Aachen, Berlin, Hamburg, Muenchen drives the steps below.
    Make(ort_, {"30159", "Aachen"});
    Use(ort_, 1);
    OpenMask();
    Prepare("K1");
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        const char* plz;
        const char* name;
        int beeps;
    } steps[] = {
        {Qt::Key_F8, Qt::NoModifier, "80331", "Muenchen", 0},     // next after Hamburg
        {Qt::Key_F7, Qt::NoModifier, "20095", "Hamburg", 0},      // previous
        {Qt::Key_F7, Qt::NoModifier, "10115", "Berlin", 0},       // previous
        {Qt::Key_F7, Qt::NoModifier, "30159", "Aachen", 0},       // previous: first by name
        {Qt::Key_F7, Qt::NoModifier, "30159", "Aachen", 1},       // previous at the start
        {Qt::Key_F8, Qt::ShiftModifier, "80331", "Muenchen", 1},  // last
        {Qt::Key_F7, Qt::ShiftModifier, "30159", "Aachen", 1},    // first
        {Qt::Key_F8, Qt::NoModifier, "10115", "Berlin", 1},       // next
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Press(kFieldCmdPlz, s.key, s.mods);
        EXPECT_EQ(dialog_->GetItemText(kFieldCmdPlz), s.plz);
        EXPECT_EQ(dialog_->GetItemText(kOrtName), s.name);
        EXPECT_EQ(beeps_, s.beeps);
    }
    StoreWithOk();
    EXPECT_EQ(Stored("K1")[2], "10115");
}

TEST_F(RunFieldCommandsTest, TheNewButtonRunsTheEditProcedureOnAClearedLinkedRecord)
{
    // The new button is expected to run Ort's edit procedure in context 3 on an emptied Ort
    // buffer, with lockedField 0.
    T(ort_).procs2.edit = EditOrt;
    OpenMask();
    Prepare("K1");
    std::string seen = "?";
    g_edit = [&] { seen = Text(ort_, 0); };
    Click(kPlzNew);
    EXPECT_EQ(g_editContext, 3);
    EXPECT_EQ(seen, "") << "the linked record was cleared for a new one";
    EXPECT_EQ(g_editLocked, 0);
    EXPECT_EQ(DBI_SatzKontext, 0) << "the record context is back";
    // The hook writes nothing, so the field and the shown name stay at Hamburg and Kunde's buffer
    // is unchanged.
    EXPECT_EQ(dialog_->GetItemText(kFieldCmdPlz), "20095");
    EXPECT_EQ(dialog_->GetItemText(kOrtName), "Hamburg");
    EXPECT_EQ(Text(kunde_, 1), "Alt");
}

TEST_F(RunFieldCommandsTest, TheDataButtonAsksBeforeTakingALinkedRecordWhoseKeyChanged)
{
    T(ort_).procs2.edit = EditOrt;
    // K3 has the same postcode as K1, so each case starts from an unchanged Hamburg record.
    Make(kunde_, {"K3", "Drei", "20095"});
    struct Case {
        const char* nr;
        int answer;
        const char* plz;
        const char* name;
    } cases[] = {
        {"K1", ui::IDNO, "20095", "Hamburg"},
        {"K3", ui::IDYES, "80331", "Muenchen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr);
        OpenMask();
        Prepare(c.nr);
        // The edit procedure moves to another record of the linked table.
        g_edit = [&] {
            EXPECT_EQ(Text(ort_, 0), "20095") << "the field's record was read";
            Put(ort_, 0, "80331");
            Put(ort_, 1, "Muenchen");
        };
        boxes_.Expect("T1511 80331 Ort ?", c.answer);
        Click(kPlzData);
        boxes_.Verify();
        EXPECT_EQ(g_editContext, 5);
        EXPECT_EQ(dialog_->GetItemText(kFieldCmdPlz), c.plz);
        EXPECT_EQ(dialog_->GetItemText(kOrtName), c.name);
        // The dialog and the mask definition are torn down so the next case's OpenMask can
        // initialise the mask again.
        dialog_->DestroyWindow();
        mask_.FreeDefinition();
        dialog_ = nullptr;
    }
}

TEST_F(RunFieldCommandsTest, AListButtonThatIsAProcedureButtonRunsItsProcedure)
{
    OpenMask(40141);
    Prepare("K1");
    struct Case {
        const char* how;
        std::function<void()> act;
        int runs;
    } cases[] = {
        {"a click on the button", [&] { Click(40141); }, 1},
        {"F4 in the field", [&] { Press(kFieldCmdName, Qt::Key_F4); }, 2},
        {"the alias of the list button", [&] { Send(40726, kFieldCmdName); }, 3},
        {"the alias of a data button that is none", [&] { Send(40727, kFieldCmdName); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.act();
        EXPECT_EQ(g_procRuns, c.runs);
        EXPECT_EQ(g_lists, 0) << "no list opens";
    }
}

TEST_F(RunFieldCommandsTest, ADoubleClickInAListFieldRunsItsProcedureAsAListBoxOrAListView)
{
    // The mask is built by hand so that Name is bound twice, to the list view 39900 as field 1 and
    // the list box 39901 as field 2.
    ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kFieldCmdTemplate, 4), 1);
    mask_.DB_MFeldByName("Kunde->Nr", kFieldCmdNr);
    mask_.DB_MFeldByName("Kunde->Name", 39900);
    mask_.DB_MFeldByName("Kunde->Name", 39901);
    mask_.DB_Proc(40141, CountProc, 0, "", 0, 0, 0);
    for (uint32_t k : {1u, 2u}) {
        mask_.Field(k)->listProc = 2;
        mask_.Field(k)->maxRows = 1;
    }
    mask_.Field(1)->listView = 1;
    mask_.editKind = 4;
    mask_.searchState = 0;
    mask_.result = 1;
    Use(kunde_);
    Zero(kunde_);
    // The first page's dialog is created directly, without the search-state opening that OpenMask
    // does.
    dialog_ = mask_.pages[0].dialog.get();
    ASSERT_TRUE(dialog_->Create());
    QApplication::processEvents();
    // A plain command from the list control counts as a selection: the data are saved and no
    // procedure runs.
    Send(39900);  // a selection: the data are saved, no procedure
    EXPECT_EQ(g_procRuns, 0);
    // Each double-click notification runs the procedure once, so the count rises by one per
    // control.
    dialog_->SendCommand(39900, ui::NM_DBLCLK, 0);
    EXPECT_EQ(g_procRuns, 1) << "the list view's double click";
    dialog_->SendCommand(39901, ui::LBN_DBLCLK, 0);
    EXPECT_EQ(g_procRuns, 2) << "the list box's double click";
}

}  // namespace
