// The keyboard of a mask on real widgets: keys pressed on the field controls
// become the dialog's commands, Tab and the arrows move the focus in the mask's
// field order after the dialog's answer, typed characters pass the field's
// character set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"

using namespace dialogs;
using masktest::PressOn;
using masktest::RecordingMaskDialog;

namespace {

// Drives a mask dialog, built from a template registered here, through real key presses and checks
// three things: which commands the dialog records, where the focus lands and what text the edit
// controls hold. The fixture defines and binds the table and registers the template. Each test
// calls Open, which maps mask fields onto controls, creates a RecordingMaskDialog and tries to
// activate its window. Focus moves the focus and then clears the recorded commands, so each check
// sees only the commands caused by the press that follows. Tests that need keyboard input skip
// themselves when the platform did not activate the window. The destructor destroys the window,
// frees the mask definition and unregisters the template.
constexpr int kKeyboardTemplate = 31950;
// The enum counts on from 200, so Name is 200, Ort 201, Typ 202, Menge 203 and Code 204; the radio
// group starts at 210 and its three buttons are 210, 211 and 212.
enum : int { kKeyboardName = 200, kKeyboardOrt, kTyp, kKeyboardMenge, kKeyboardCode, kRadio = 210, kProc = 40140 };

ui::DialogTemplate KeyTemplate()
{
    // The second and third radio buttons get WS_VISIBLE only, so of the group only the first
    // button, which also starts the group with WS_GROUP, is a tab stop.
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kKeyboardTemplate;
    t.caption = "Probe bearbeiten";
    t.style |= ui::WS_VISIBLE;
    t.cx = 240;
    t.cy = 160;
    // The five field controls come first, then the radio group, the procedure button, OK and
    // Cancel; Typ is a drop-down list, which the F4 case in FunctionKeysBecomeCommands relies on.
    t.controls = {
        {kKeyboardName, ui::ControlKind::Edit, "", 5, 5, 100, 12, tab},
        {kKeyboardOrt, ui::ControlKind::Edit, "", 5, 20, 100, 12, tab},
        {kTyp, ui::ControlKind::ComboBox, "", 5, 35, 100, 60, tab | ui::CBS_DROPDOWNLIST},
        {kKeyboardMenge, ui::ControlKind::Edit, "", 5, 50, 100, 12, tab},
        {kKeyboardCode, ui::ControlKind::Edit, "", 5, 65, 100, 12, tab},
        {kRadio, ui::ControlKind::RadioButton, "A", 120, 5, 40, 10, tab | ui::WS_GROUP},
        {kRadio + 1, ui::ControlKind::RadioButton, "B", 120, 17, 40, 10, ui::WS_VISIBLE},
        {kRadio + 2, ui::ControlKind::RadioButton, "C", 120, 29, 40, 10, ui::WS_VISIBLE},
        {kProc, ui::ControlKind::PushButton, "Proz", 120, 60, 50, 14, tab},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 120, 130, 50, 14, tab},
        {ui::IDCANCEL, ui::ControlKind::PushButton, "Abbrechen", 175, 130, 50, 14, tab},
    };
    return t;
}

// A mask whose key hook counts its calls and may take keys.
class CountingMask : public CMaske {
public:
    // Counts every call, so tests can check that the hook runs once per key. It returns 1 only for
    // the key code held in takeKey, and the tests expect a nonzero return to keep the key from
    // becoming a command. The default -1 converts to the largest uint32_t value.
    intptr_t OnKeyDown(uint32_t key, uint32_t, uint32_t) override
    {
        ++hookCalls;
        return key == static_cast<uint32_t>(takeKey) ? 1 : 0;
    }
    int hookCalls = 0;
    int takeKey = -1;
};

class MaskKeyboardTest : public masktest::MaskFixture {
protected:
    MaskKeyboardTest()
    {
        DefineTables();
        DB_Tabelle("Probe");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20");
        DB_Feld("Ort A 20");
        DB_Feld("Typ Y PROP_Herr|Frau|Firma");
        DB_Feld("Menge N 8 2");
        DB_Feld("Code A 10");
        DB_Feld("Wahl Y");
        // The mask field indices used below follow the DB_MFeldByName order in Open, not this
        // table order: Field(1) is Ort and Field(3) is Menge.
        Bind(3);
        // Unregistering before registering makes each fixture start from the template built by
        // KeyTemplate.
        ui::UnregisterDialogTemplate(kKeyboardTemplate);
        ui::RegisterDialogTemplate(KeyTemplate());
    }
    ~MaskKeyboardTest() override
    {
        // dialog stays nullptr when a test never reached the creation step, so a window is
        // destroyed only if one was made.
        if (dialog)
            dialog->DestroyWindow();
        mask.FreeDefinition();
        ui::UnregisterDialogTemplate(kKeyboardTemplate);
    }

    // Defines the mask with its fields and opens its dialog.
    void Open(uint8_t fieldPage = 0)
    {
        // A failed ASSERT here returns only from Open, not from the test. The test then stops at
        // NEED_ACTIVE, because active is still false.
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kKeyboardTemplate, 8), 1);
        mask.DB_MFeldByName("Name", kKeyboardName);
        mask.DB_MFeldByName("Ort", kKeyboardOrt);
        mask.DB_MFeldByName("Typ", kTyp);
        mask.DB_MFeldByName("Menge NAUFW", kKeyboardMenge);
        mask.DB_MFeldByName("Code", kKeyboardCode);
        mask.DB_MFeldByName("Wahl RB3", kRadio);
        // Every field gets the page the dialog is created for. Open(1) therefore puts all fields
        // on page 1, which the Enter-as-Tab tests use to reach the OK case after the last field.
        for (uint32_t i = 0; i < mask.fieldCount; ++i)
            mask.Field(i)->page = fieldPage;
        // A dialog created without this starts in the search state, where only the leading key
        // fields take input, as TheSearchStateOpensOnlyTheLeadingKeyFields in the lock-field tests
        // shows.
        mask.searchState = 0;
        // The mask owns the dialog through pages[0]. The raw pointer kept in the fixture only
        // borrows it for the test's lifetime.
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kKeyboardTemplate, &mask, fieldPage, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
        ASSERT_TRUE(dialog->Create());
        // The platform may not activate the window. active records the outcome so NEED_ACTIVE can
        // skip the keyboard checks.
        active = dialog_test::Activate(ui::WidgetForTests(*dialog));
        QApplication::processEvents();
        // Commands recorded while the dialog was created and activated are dropped, so a test's
        // expectations list only the commands its own keys cause.
        dialog->commands.clear();
    }

    void Focus(int id)
    {
        // Focus changes themselves record commands (see AFocusLostByOtherMeansIsPosted), so the
        // list is cleared after the events are processed, not before.
        dialog->SetFocusTo(id);
        QApplication::processEvents();
        dialog->commands.clear();
    }

    CountingMask mask;
    RecordingMaskDialog* dialog = nullptr;
    bool active = false;
};

// The do-while(0) makes the macro a single statement. GTEST_SKIP returns from the function it is
// written in, so the macro has to stand in the test body, not in a helper.
#define NEED_ACTIVE()                                                   \
    do {                                                                \
        if (!active)                                                    \
            GTEST_SKIP() << "the platform did not activate the window"; \
    } while (0)

// Each case binds at most one function key, focuses a control and presses one key, then expects
// exactly the listed command ids in order. An empty list means no command, as for F4 on the
// drop-down list, where the key goes to the list itself.
TEST_F(MaskKeyboardTest, FunctionKeysBecomeCommands)
{
    Open();
    NEED_ACTIVE();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int bind;  // function key (1..12) bound before the press, 0: none
        int bindTo;
        int focus;
        std::vector<int> want;
        const char* reason;
    } cases[] = {
        {Qt::Key_F3, Qt::NoModifier, 3, 1, kKeyboardName, {40142}, "F3 bound to its own button"},
        {Qt::Key_F3, Qt::ShiftModifier, 3, 1, kKeyboardName, {40142}, "a bound key ignores Shift"},
        {Qt::Key_F3, Qt::ControlModifier, 3, 1, kKeyboardName, {40142}, "a bound key ignores Ctrl"},
        {Qt::Key_F12, Qt::NoModifier, 12, 5, kKeyboardName, {40144}, "F12 bound to button 5"},
        {Qt::Key_F10,
         Qt::ControlModifier | Qt::ShiftModifier,
         10,
         1,
         kKeyboardName,
         {40149},
         "bound F10 before Ctrl+Shift"},
        {Qt::Key_F1,
         Qt::ControlModifier | Qt::ShiftModifier,
         1,
         7,
         kKeyboardName,
         {40953},
         "Ctrl+Shift+F1 though F1 is bound"},
        {Qt::Key_F1, Qt::NoModifier, 1, 7, kKeyboardName, {40146}, "bound F1"},
        {Qt::Key_F1, Qt::NoModifier, 0, 0, kKeyboardName, {40100}, "unbound F1: help"},
        {Qt::Key_F2, Qt::NoModifier, 2, 1, kKeyboardName, {40141}, "bound F2"},
        {Qt::Key_F3, Qt::NoModifier, 0, 0, kKeyboardName, {40712}, "unbound F3"},
        {Qt::Key_F3, Qt::ShiftModifier, 0, 0, kKeyboardName, {40729}, "Shift+F3"},
        {Qt::Key_F3, Qt::ControlModifier, 0, 0, kKeyboardName, {40725}, "Ctrl+F3"},
        {Qt::Key_F4, Qt::NoModifier, 0, 0, kKeyboardName, {40101}, "F4: selection list"},
        {Qt::Key_F4, Qt::ControlModifier, 0, 0, kKeyboardName, {40723}, "Ctrl+F4"},
        {Qt::Key_F4, Qt::ShiftModifier, 0, 0, kKeyboardName, {40724}, "Shift+F4"},
        {Qt::Key_F4, Qt::NoModifier, 0, 0, kTyp, {}, "F4 in a drop-down list goes to the list"},
        {Qt::Key_F5, Qt::NoModifier, 0, 0, kKeyboardName, {40711}, "F5"},
        {Qt::Key_F5, Qt::ShiftModifier, 0, 0, kKeyboardName, {40715}, "Shift+F5"},
        {Qt::Key_F6, Qt::NoModifier, 0, 0, kKeyboardName, {40710}, "F6"},
        {Qt::Key_F6, Qt::ControlModifier, 0, 0, kKeyboardName, {40716}, "Ctrl+F6"},
        {Qt::Key_F7, Qt::NoModifier, 0, 0, kKeyboardName, {40720}, "F7"},
        {Qt::Key_F8, Qt::ShiftModifier, 0, 0, kKeyboardName, {40722}, "Shift+F8"},
        {Qt::Key_F9, Qt::NoModifier, 0, 0, kKeyboardName, {40713}, "F9"},
        {Qt::Key_F9, Qt::ControlModifier, 0, 0, kKeyboardName, {40714}, "Ctrl+F9"},
        {Qt::Key_F12, Qt::NoModifier, 0, 0, kKeyboardName, {1}, "unbound F12: OK"},
        {Qt::Key_Escape, Qt::NoModifier, 0, 0, kKeyboardName, {2}, "Escape: Cancel"},
        {Qt::Key_Return, Qt::NoModifier, 0, 0, kKeyboardName, {1}, "Enter: OK"},
        {Qt::Key_Escape, Qt::NoModifier, 0, 0, kProc, {2}, "Escape on a button"},
        {Qt::Key_F5, Qt::NoModifier, 0, 0, kProc, {40711}, "F5 on a button"},
    };
    for (const Case& c : cases) {
        // All bindings are cleared before each case, so a binding left from the previous case
        // cannot change the result. functionKeys is indexed by key number minus one, so binding F3
        // writes index 2.
        std::fill(std::begin(mask.functionKeys), std::end(mask.functionKeys), uint8_t{0});
        if (c.bind)
            mask.functionKeys[c.bind - 1] = static_cast<uint8_t>(c.bindTo);
        Focus(c.focus);
        PressOn(*dialog, c.key, c.mods);
        EXPECT_EQ(dialog->Ids(), c.want) << c.reason;
        // The recorded OK and Cancel commands (ids 1 and 2) must leave the window open; otherwise
        // the later cases would run on a destroyed dialog.
        EXPECT_TRUE(dialog->IsWindow()) << c.reason << ": the toolkit did not end the dialog";
    }
}

TEST_F(MaskKeyboardTest, CommandsOfTheOwnWindowCarryTheControlId)
{
    Open();
    NEED_ACTIVE();
    Focus(kKeyboardOrt);
    // F4 on Ort must carry Ort's control id as its parameter, while F5 must carry 0; the other
    // function keys are not checked here.
    PressOn(*dialog, Qt::Key_F4);
    ASSERT_EQ(dialog->commands.size(), 1u);
    EXPECT_EQ(dialog->commands[0].param, kKeyboardOrt);
    Focus(kKeyboardOrt);
    PressOn(*dialog, Qt::Key_F5);
    ASSERT_EQ(dialog->commands.size(), 1u);
    EXPECT_EQ(dialog->commands[0].param, 0);
}

TEST_F(MaskKeyboardTest, TheKeyHookRunsOncePerKeyAndMayTakeIt)
{
    Open();
    NEED_ACTIVE();
    Focus(kKeyboardName);
    mask.hookCalls = 0;
    // A function key that the hook does not take calls the hook once.
    PressOn(*dialog, Qt::Key_F5);
    EXPECT_EQ(mask.hookCalls, 1);
    // A typed character also passes the hook once and, since the hook returned 0, still reaches
    // the edit control.
    PressOn(*dialog, Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(mask.hookCalls, 2);
    EXPECT_EQ(dialog->GetItemText(kKeyboardName), "x");
    mask.takeKey = 0x74;  // F5
    dialog->commands.clear();
    PressOn(*dialog, Qt::Key_F5);
    EXPECT_EQ(mask.hookCalls, 3);
    // The hook's nonzero return for F5 stops the key before any command is recorded, though the
    // hook was still called once.
    EXPECT_TRUE(dialog->commands.empty()) << "the hook took F5";
    // The taken key must leave this dialog registered as the current mask dialog.
    EXPECT_EQ(Masks().currentMaskDialog, dialog);
}

TEST_F(MaskKeyboardTest, TabAsksTheDialogAndMovesOnlyWhenAllowed)
{
    Open();
    NEED_ACTIVE();
    Focus(kKeyboardName);
    bool focusWhenAsked = false;
    // onCommand runs while the command is recorded, so it sees the focus at the moment the dialog
    // is asked whether the field may be left.
    dialog->onCommand = [&](const ui::Command& c) {
        if (c.id == kCmdLeaveTab)
            focusWhenAsked = dialog->FocusId() == kKeyboardName;
    };
    // leaveAnswer 0 refuses the leave, so the Tab records only the question and moves nothing.
    dialog->leaveAnswer = 0;
    PressOn(*dialog, Qt::Key_Tab);
    EXPECT_EQ(dialog->Ids(), std::vector<int>{kCmdLeaveTab});
    EXPECT_TRUE(focusWhenAsked) << "asked while the focus was still in the field";
    EXPECT_EQ(dialog->FocusId(), kKeyboardName) << "a refusal keeps the focus";

    dialog->leaveAnswer = 1;
    dialog->commands.clear();
    PressOn(*dialog, Qt::Key_Tab);
    EXPECT_EQ(dialog->FocusId(), kKeyboardOrt);
    EXPECT_EQ(dialog->Ids(), std::vector<int>{kCmdLeaveTab}) << "no 40487 after a move by key";
    PressOn(*dialog, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->FocusId(), kKeyboardName) << "Shift+Tab goes back";
    // The second Shift+Tab starts from Name, the first mask field, and wraps to the last field in
    // mask order. That is the radio group Wahl, not the OK or Cancel button.
    PressOn(*dialog, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->FocusId(), kRadio) << "back from the first field: the last";
}

// Field(1) is Ort, so every skip case expects the move from Name to pass over Ort and land on Typ.
// Field(3) is Menge, the only field the PgDn case marks with PGDN.
TEST_F(MaskKeyboardTest, MoveToFieldPassesOverFieldsThatCannotTakeTheFocus)
{
    Open();
    NEED_ACTIVE();
    struct Case {
        std::function<void()> prepare;
        int from;
        int key;
        Qt::KeyboardModifiers mods;
        int want;
        const char* reason;
    } cases[] = {
        {[&] { dialog->EnableItem(kKeyboardOrt, false); }, kKeyboardName, Qt::Key_Tab, Qt::NoModifier, kTyp,
         "disabled field"},
        {[&] { dialog->ShowItem(kKeyboardOrt, false); }, kKeyboardName, Qt::Key_Down, Qt::NoModifier, kTyp,
         "hidden field"},
        {[&] { mask.Field(1)->page = 3; }, kKeyboardName, Qt::Key_Tab, Qt::NoModifier, kTyp, "field of another page"},
        {[&] { mask.Field(1)->newState = 2; }, kKeyboardName, Qt::Key_Tab, Qt::NoModifier, kTyp,
         "locked by a lock field"},
        {[&] { mask.Field(1)->tabPage = 2; }, kKeyboardName, Qt::Key_Tab, Qt::NoModifier, kTyp, "field of a tab page"},
        {[] {}, kRadio, Qt::Key_Tab, Qt::NoModifier, kKeyboardName, "after the last field: the first"},
        {[] {}, kTyp, Qt::Key_Up, Qt::NoModifier, kKeyboardOrt, "Up goes back"},
        {[&] { Feld(mask.Field(1)->field).flags |= storage::kFeldFlag_HI; }, kKeyboardName, Qt::Key_Tab, Qt::NoModifier,
         kTyp, "a key field in edit mode"},
        {[&] { mask.Field(3)->options |= kOptPGDN; }, kKeyboardName, Qt::Key_PageDown, Qt::NoModifier, kKeyboardMenge,
         "PgDn: only fields with PGDN"},
        {[] {}, kKeyboardName, Qt::Key_PageDown, Qt::NoModifier, kKeyboardName, "PgDn without such a field stays"},
    };
    for (const Case& c : cases) {
        // Before each case, every field's page, tab page, lock state, PGDN option and the table
        // field's HI flag are put back. This keeps the preparation of one case from leaking into
        // the next.
        for (uint32_t i = 0; i < mask.fieldCount; ++i) {
            Maskenfeld& f = *mask.Field(i);
            f.page = 0;
            f.tabPage = 0;
            f.newState = 0;
            f.options &= ~kOptPGDN;
            Feld(f.field).flags &= ~storage::kFeldFlag_HI;
        }
        // Only Name, Ort, Typ and Menge are re-enabled and shown, since the prepare steps disable
        // or hide no other control.
        for (int id : {kKeyboardName, kKeyboardOrt, kTyp, kKeyboardMenge}) {
            dialog->EnableItem(id, true);
            dialog->ShowItem(id, true);
        }
        // The preparation runs before Focus, so a disabled or hidden Ort is already in place when
        // the focus is set on the start field.
        c.prepare();
        Focus(c.from);
        PressOn(*dialog, c.key, c.mods);
        EXPECT_EQ(dialog->FocusId(), c.want) << c.reason;
    }
}

TEST_F(MaskKeyboardTest, EnterAsTabOnTheLastFieldOfASubPagePostsOk)
{
    // Open(1) puts every field on page 1, a sub page; on this page, Enter on the last field posts
    // OK instead of wrapping.
    Open(1);
    NEED_ACTIVE();
    Masks().enterAsTab = 1;
    Focus(kKeyboardCode);
    // With enterAsTab set, Return from Code first asks kCmdLeaveEnter and then moves to the radio
    // group, the next field in mask order.
    PressOn(*dialog, Qt::Key_Return);
    EXPECT_EQ(dialog->FocusId(), kRadio) << "Enter moves like Tab";
    EXPECT_EQ(dialog->Ids(), std::vector<int>{kCmdLeaveEnter});
    dialog->commands.clear();
    Focus(kRadio);
    // The radio group is the last field, so after the leave question there is no field to move to.
    // The dialog posts IDOK and keeps the focus where it was.
    PressOn(*dialog, Qt::Key_Return);
    EXPECT_EQ(dialog->Ids(), (std::vector<int>{kCmdLeaveEnter, ui::IDOK})) << "no field after it: OK";
    EXPECT_EQ(dialog->FocusId(), kRadio);
}

TEST_F(MaskKeyboardTest, RadioGroupsStepWithTheArrows)
{
    Open();
    NEED_ACTIVE();
    // value points at the stored byte of Probe->Wahl. The cases set it and clear all three checks,
    // so each step starts from the stored value, not from a checked button.
    uint8_t* value = masktest::MaskFixture::Bytes("Probe->Wahl");
    struct Case {
        uint8_t stored;
        int key;
        Qt::KeyboardModifiers mods;
        int checked;  // the button checked afterwards, -1: none changed
        const char* reason;
    } cases[] = {
        {0, Qt::Key_Right, Qt::NoModifier, 1, "Right: next button"},
        {2, Qt::Key_Right, Qt::NoModifier, -1, "Right on the last button does nothing"},
        {0, Qt::Key_Right, Qt::ShiftModifier, 2, "Shift+Right: the last button"},
        {7, Qt::Key_Right, Qt::NoModifier, 0, "a value beyond the group: button 0"},
        {0, Qt::Key_Left, Qt::NoModifier, -1, "Left on button 0 does nothing"},
        {2, Qt::Key_F7, Qt::NoModifier, 1, "F7 steps back"},
        {2, Qt::Key_Left, Qt::ControlModifier, 0, "Ctrl+Left: button 0"},
    };
    for (const Case& c : cases) {
        // Trace of the case with stored value 7: it lies beyond the three buttons, so the case
        // expects Right to check button 0 instead of stepping past the group.
        value[0] = c.stored;
        for (int i = 0; i < 3; ++i)
            dialog->SetCheck(kRadio + i, 0);
        Focus(kRadio);
        PressOn(*dialog, c.key, c.mods);
        // Every press first asks kCmdMayRadioChange. kCmdRadioChanged follows only when a button
        // actually changes, and the focus then moves to the newly checked button.
        std::vector<int> want{kCmdMayRadioChange};
        if (c.checked >= 0)
            want.push_back(kCmdRadioChanged);
        EXPECT_EQ(dialog->Ids(), want) << c.reason;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dialog->GetCheck(kRadio + i), i == c.checked ? 1 : 0) << c.reason << " button " << i;
        if (c.checked >= 0) {
            EXPECT_EQ(dialog->FocusId(), kRadio + c.checked) << c.reason;
        }
    }
    // A refusal of the change leaves the group.
    value[0] = 0;
    // leaveAnswer 0 also answers the may-change question, so only the question is recorded and the
    // focus stays on the first button.
    dialog->leaveAnswer = 0;
    Focus(kRadio);
    PressOn(*dialog, Qt::Key_Right);
    EXPECT_EQ(dialog->Ids(), std::vector<int>{kCmdMayRadioChange});
    EXPECT_EQ(dialog->FocusId(), kRadio);
}

TEST_F(MaskKeyboardTest, TypedCharactersPassTheFieldsCharacterSet)
{
    Open();
    NEED_ACTIVE();
    dialog->SetItemText(kKeyboardMenge, "");
    Focus(kKeyboardMenge);
    // Menge is a numeric field with two decimals: from "1x2,5n.a" only the x is dropped, which
    // leaves "12,5n.a".
    masktest::TypeText(*dialog, "1x2,5n.a");
    EXPECT_EQ(dialog->GetItemText(kKeyboardMenge), "12,5n.a") << "a number takes digits, ',', '.' and N.A.";
    Focus(kKeyboardName);
    // Name is an alphabetic field, so letters and '#' all pass unchanged.
    masktest::TypeText(*dialog, "Ab#");
    EXPECT_EQ(dialog->GetItemText(kKeyboardName), "Ab#");
}

TEST_F(MaskKeyboardTest, CashRegisterWordsFillAnEmptyField)
{
    Open();
    NEED_ACTIVE();
    // With the first cash switch set, '#' typed into an empty field inserts the word "PREIS:"
    // instead of the character.
    Masks().cashSwitch[0] = 1;
    Focus(kKeyboardCode);
    masktest::TypeText(*dialog, "#");
    EXPECT_EQ(dialog->GetItemText(kKeyboardCode), "PREIS:");
    masktest::TypeText(*dialog, "#");
    EXPECT_EQ(dialog->GetItemText(kKeyboardCode), "PREIS:#") << "not empty: an ordinary character";
    // The field is emptied and focused again, and Focus clears the recorded commands. The space is
    // therefore typed into an empty field, and only its command is recorded.
    dialog->SetItemText(kKeyboardCode, "");
    Focus(kKeyboardCode);
    masktest::TypeText(*dialog, " ");
    EXPECT_EQ(dialog->Ids(), std::vector<int>{kCmdCashSpace});
}

TEST_F(MaskKeyboardTest, AFocusLostByOtherMeansIsPosted)
{
    Open();
    NEED_ACTIVE();
    Focus(kKeyboardName);
    // A focus change that no key caused records kCmdFocusLost, whose parameter is the id of the
    // control that gained the focus.
    dialog->SetFocusTo(kKeyboardMenge);  // as a mouse click does
    QApplication::processEvents();
    ASSERT_EQ(dialog->Ids(), std::vector<int>{kCmdFocusLost});
    EXPECT_EQ(dialog->commands[0].param, kKeyboardMenge);
    EXPECT_EQ(dialog->focusControl, dialog->Item(kKeyboardMenge)) << "the dialog remembers the focused field";
}

// A mask without fields (the date picker defines none) has nowhere to move.
TEST_F(MaskKeyboardTest, NavigationInAMaskWithoutFieldsDoesNothing)
{
    // The mask is initialised for zero fields and no field is mapped, so fieldCount stays 0.
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kKeyboardTemplate, 0), 1);
    mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kKeyboardTemplate, &mask, 0, 0);
    dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
    ASSERT_TRUE(dialog->Create());
    // A value-initialised field attached to the Name control gives MoveToField a caller. With no
    // fields it must fail, and a failed move with step 1 sets step back to 0.
    Maskenfeld ghost{};
    CDlgControl control(dialog, &ghost, 0, 0);
    control.Attach(dialog->Item(kKeyboardName));
    control.step = 1;
    EXPECT_FALSE(control.MoveToField(0));
    EXPECT_EQ(control.step, 0);
    // For step -1 the test checks only that the move fails, not what happens to step.
    control.step = -1;
    EXPECT_FALSE(control.MoveToField(1));
    // Activation happens after the direct MoveToField calls, so those checks run even where the
    // platform does not activate the window.
    active = dialog_test::Activate(ui::WidgetForTests(*dialog));
    NEED_ACTIVE();
    Focus(kProc);
    PressOn(*dialog, Qt::Key_Tab);
    // Tab and Down from the procedure button find no field to move to, and the window must stay
    // open.
    PressOn(*dialog, Qt::Key_Down);
    EXPECT_TRUE(dialog->IsWindow());
}

}  // namespace

namespace {

// With the edit refused, Enter walks only the key fields that show no input
// (their NA kind not 0, 1 or 7..10); any other next field ends the walk, and
// Enter then posts OK.
TEST_F(MaskKeyboardTest, EnterInARefusedEditWalksOnlyShownKeyFields)
{
    Open(1);
    NEED_ACTIVE();
    Masks().enterAsTab = 1;
    // With the edit refused, the first Return from Name finds Ort, which is not a key field, so
    // the walk ends, OK is posted and the focus stays on Name.
    mask.editRefused = 1;
    Focus(kKeyboardName);
    PressOn(*dialog, Qt::Key_Return);
    EXPECT_EQ(dialog->Ids(), (std::vector<int>{kCmdLeaveEnter, ui::IDOK})) << "Ort is no key field";
    EXPECT_EQ(dialog->FocusId(), kKeyboardName);

    Maskenfeld& ort = *mask.Field(1);
    // Setting HI on Ort's table field makes Ort a key field, as the HI flag on Nr does. kNaNA must
    // be an NA kind that shows no input for the walk to enter Ort.
    Feld(ort.field).flags |= storage::kFeldFlag_HI;
    ort.naKind = kNaNA;
    Focus(kKeyboardName);
    PressOn(*dialog, Qt::Key_Return);
    EXPECT_EQ(dialog->FocusId(), kKeyboardOrt) << "a key field that only shows its value";
    // The HI flag is set on the table field through Feld, not on the mask field, so it is cleared
    // again by hand, as the MoveToField test does before each of its cases.
    Feld(ort.field).flags &= ~storage::kFeldFlag_HI;
}

#undef NEED_ACTIVE

}  // namespace
