/*
 * Checks Dialog on Qt widgets: controls built from a description, modal and modeless runs, the
 * key, character, wheel and focus hooks, sent and posted commands, list, combo, progress and edit
 * helpers, and placement, colours, pictures and the wait cursor. DialogTest registers
 * SampleTemplate under 4711 before each test and clears the registry after it, so
 * RecordingDialog(4711) can find that description. Tests that need another layout pass a changed
 * template directly. RecordingDialog logs each command, key and character in order, and most
 * checks compare those logs. RunModal runs the user's actions inside the dialog's own loop and
 * ends it with -99 after five seconds.
 */
#include "ui/dialog/dialog.h"
#include "support/widget_access.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <memory>

#include "dialog_support.h"
#include "ui/app/message_pump.h"
#include "ui/app/text.h"
#include "ui/app/wait_cursor.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"

using namespace ui;
using namespace dialog_test;

namespace {

class DialogTest : public ::testing::Test {
protected:
    // SetUp registers 4711, and TearDown resets the registry so the next test's registration of
    // the same id is not refused.
    void SetUp() override { ASSERT_TRUE(RegisterDialogTemplate(SampleTemplate())); }
    void TearDown() override { ResetDialogTemplates(); }
};

// Both casts assume the control's widget is a button; use them only with button ids.
QAbstractButton* ButtonOf(Dialog& d, int id) { return static_cast<QAbstractButton*>(WidgetForTests(*d.Item(id))); }

QPushButton* PushButtonOf(Dialog& d, int id) { return static_cast<QPushButton*>(WidgetForTests(*d.Item(id))); }

}  // namespace

TEST_F(DialogTest, ControlsKeepIdsOrderTextsAndMappedGeometry)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    const DialogTemplate t = SampleTemplate();

    std::vector<int> expectedIds;
    for (const auto& c : t.controls)
        expectedIds.push_back(c.id);
    EXPECT_EQ(d.ItemIds(), expectedIds);

    for (const auto& c : t.controls) {
        Control* item = d.Item(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->Kind(), c.kind);
        // x, y, cx and cy are converted one by one with the dialog's own units, so the right edge
        // is the converted x plus the converted width, not the conversion of their sum.
        const int x = d.UnitsToPixelsX(c.x), y = d.UnitsToPixelsY(c.y);
        Bounds expected{x, y, x + d.UnitsToPixelsX(c.cx), y + d.UnitsToPixelsY(c.cy)};
        // A combo's described height is that with its list dropped; closed it is lower.
        if (c.kind == ControlKind::ComboBox) {
            EXPECT_LT(item->PixelRect().Height(), expected.Height()) << c.id;
            expected.bottom = expected.top + item->PixelRect().Height();
        }
        EXPECT_EQ(item->PixelRect(), expected) << c.id;
        // kHidden has style 0 and must be hidden; kDisabled has WS_DISABLED and must be disabled.
        EXPECT_EQ(item->IsVisible(), (c.style & WS_VISIBLE) != 0) << c.id;
        EXPECT_EQ(item->IsEnabled(), (c.style & WS_DISABLED) == 0) << c.id;
    }
    EXPECT_EQ(d.GetItemText(kLabel), "Name:");
    EXPECT_EQ(d.GetItemText(kFrame), "Rahmen");
    EXPECT_EQ(d.GetItemText(IDCANCEL), "Abbrechen");
    EXPECT_EQ(d.GetItemText(kHidden), "versteckt");
    EXPECT_EQ(d.Caption(), "Probe");
    // The client area is the description's 200 by 150 units, converted with the dialog's base
    // units.
    EXPECT_EQ(d.ClientRect(), (Bounds{0, 0, d.UnitsToPixelsX(200), d.UnitsToPixelsY(150)}));

    // The widgets behind the kinds.
    EXPECT_NE(qobject_cast<QLabel*>(WidgetForTests(*d.Item(kLabel))), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(WidgetForTests(*d.Item(kName))), nullptr);
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(WidgetForTests(*d.Item(kMemo))), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(WidgetForTests(*d.Item(kRemember))), nullptr);
    EXPECT_NE(qobject_cast<QRadioButton*>(WidgetForTests(*d.Item(kRadioA))), nullptr);
    EXPECT_NE(qobject_cast<QListWidget*>(WidgetForTests(*d.Item(kList))), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(WidgetForTests(*d.Item(kCombo))), nullptr);
    EXPECT_NE(qobject_cast<QProgressBar*>(WidgetForTests(*d.Item(kProgress))), nullptr);
    EXPECT_NE(qobject_cast<QGroupBox*>(WidgetForTests(*d.Item(kFrame))), nullptr);
    // Only OK carries BS_DEFPUSHBUTTON, so only its Qt button is marked as default.
    EXPECT_TRUE(PushButtonOf(d, IDOK)->isDefault());
    EXPECT_FALSE(PushButtonOf(d, IDCANCEL)->isDefault());
    EXPECT_EQ(d.Item(999), nullptr);
}

// The base units are the dialog font's, as the dialog-unit rule measures them:
// the average width of the letters A..Z and a..z, and the font's height. A
// description that names a larger font is laid out larger, so that its texts
// keep their room.
TEST_F(DialogTest, BaseUnitsAreMeasuredFromTheDialogsFont)
{
    auto measured = [](const QFont& font) {
        const QFontMetrics metrics(font);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // Adding 26 before dividing by 52 rounds the average letter width to the nearest pixel: an
        // advance of 338 gives 364/52 = 7, where plain division would give 6.
        return DialogBaseUnits{(metrics.horizontalAdvance(letters) + 26) / 52, metrics.height()};
    };
    const DialogTemplate plain = SampleTemplate(4730);
    DialogTemplate large = SampleTemplate(4731);
    large.fontFace = "Arial";
    large.fontPoints = 14;
    RecordingDialog a(plain);
    RecordingDialog b(large);
    // BaseUnits is known before Create from DialogBaseUnitsOf, and after Create it must still
    // match what the window's font measures, so layout worked out before and after creation
    // agrees.
    EXPECT_EQ(a.BaseUnits(), DialogBaseUnitsOf(plain));
    EXPECT_EQ(b.BaseUnits(), DialogBaseUnitsOf(large));
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(b.Create());
    EXPECT_EQ(a.BaseUnits(), measured(WidgetForTests(a)->font()));
    EXPECT_EQ(b.BaseUnits(), measured(WidgetForTests(b)->font()));
    EXPECT_EQ(a.BaseUnits(), DialogBaseUnitsOf(plain));
    EXPECT_EQ(b.BaseUnits(), DialogBaseUnitsOf(large));
    EXPECT_GT(b.BaseUnits().x, a.BaseUnits().x);
    EXPECT_GT(b.BaseUnits().y, a.BaseUnits().y);
    // With the larger font, the window width and the name edit's left edge and width scale with
    // b's own base units.
    EXPECT_EQ(b.ClientRect().Width(), DialogUnitsToPixelsX(large.cx, b.BaseUnits()));
    const Bounds name = b.Item(kName)->PixelRect();
    EXPECT_EQ(name.left, DialogUnitsToPixelsX(50, b.BaseUnits()));
    EXPECT_EQ(name.Width(), DialogUnitsToPixelsX(100, b.BaseUnits()));
}

TEST_F(DialogTest, TabOrderFollowsTheDescriptionAndSkipsNonTabStops)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    // Walk Qt's focus chain from the first control and keep what Tab can reach.
    std::vector<int> order;
    // Walks Qt's focus chain once around, starting at the name edit. kRadioB (no WS_TABSTOP),
    // kDisabled, the label, the frame, the progress bar and the hidden text must be left out, and
    // the rest must keep the description's order.
    QWidget* start = WidgetForTests(*d.Item(kName));
    QWidget* w = start;
    do {
        const QVariant id = w->property("kvControlId");
        if (id.isValid() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden())
            order.push_back(id.toInt());
        w = w->nextInFocusChain();
    } while (w != start);
    EXPECT_EQ(order, (std::vector<int>{kName, kMemo, kRemember, kRadioA, kRadioC, kList, kCombo, IDOK, IDCANCEL}));
}

TEST_F(DialogTest, UnknownDescriptionCannotBeBuilt)
{
    // 1234 was never registered: DoModal returns -1, Create fails, no hook runs, so the log stays
    // empty, and no window exists.
    RecordingDialog d(1234);
    EXPECT_EQ(d.DoModal(), -1);
    EXPECT_FALSE(d.Create());
    EXPECT_TRUE(d.log.empty());
    EXPECT_FALSE(d.IsWindow());
}

TEST_F(DialogTest, ModalRunEndsWithTheCodeOfTheButtonPressed)
{
    struct Case {
        int button;
        int expected;
    };
    // OK and Cancel end by default; button 112 ends with its own code from the
    // handler.
    for (const Case c : {Case{IDOK, IDOK}, Case{IDCANCEL, IDCANCEL}, Case{kDisabled, 77}}) {
        RecordingDialog d(4711);
        d.onCommand = [&d](const Command& cmd) -> intptr_t {
            if (cmd.id == kDisabled) {
                d.EndDialog(77);
                return 1;
            }
            return d.DefaultCommand(cmd);
        };
        const int code = RunModal(d, [&] {
            EXPECT_TRUE(d.IsModal());
            EXPECT_TRUE(d.IsVisible());
            // kDisabled starts disabled, so it is enabled inside the run so that its click reaches
            // the handler, which ends the run with 77.
            d.EnableItem(kDisabled, true);
            ButtonOf(d, c.button)->click();
        });
        EXPECT_EQ(code, c.expected) << c.button;
        EXPECT_FALSE(d.IsWindow());
        // Each button's click arrives exactly once as BN_CLICKED, and after the run the window is
        // gone.
        ASSERT_EQ(d.CommandsFor(c.button).size(), 1u);
        EXPECT_EQ(d.CommandsFor(c.button)[0].code, BN_CLICKED);
    }
}

TEST_F(DialogTest, InitRunsWithControlsBeforeShowingAndMayEndTheRun)
{
    RecordingDialog d(4711);
    bool sawControls = false;
    bool wasVisible = true;
    // Init runs once the controls exist but before the window is shown. Calling EndDialog(7) there
    // ends DoModal with 7 without the dialog ever becoming visible, and the log still ends with
    // destroy.
    d.onInit = [&] {
        sawControls = d.Item(IDOK) != nullptr && d.SetItemText(kName, "vorbelegt");
        wasVisible = d.IsVisible();
        d.EndDialog(7);
        return true;
    };
    EXPECT_EQ(d.DoModal(), 7);
    EXPECT_TRUE(sawControls);
    EXPECT_FALSE(wasVisible);
    EXPECT_EQ(d.log.front(), "init");
    EXPECT_EQ(d.log.back(), "destroy");
}

TEST_F(DialogTest, ModalDialogsNest)
{
    RecordingDialog outer(4711);
    RecordingDialog inner(4711);
    int innerCode = 0;
    const int code = RunModal(outer, [&] {
        // The inner run nests inside outer's loop, with outer as its parent; when it returns,
        // outer is still a window and can end with OK.
        innerCode = RunModal(
            inner, [&] { ButtonOf(inner, IDCANCEL)->click(); }, &outer);
        EXPECT_TRUE(outer.IsWindow());
        ButtonOf(outer, IDOK)->click();
    });
    EXPECT_EQ(innerCode, IDCANCEL);
    EXPECT_EQ(code, IDOK);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeSendsCancel)
{
    struct Case {
        int key;
        int focus;  // control the key goes to
        int expected;
    };
    // Enter in an edit presses the default button (IDOK); Enter on a focused
    // button presses that button; Escape anywhere sends IDCANCEL.
    const Case cases[] = {
        {Qt::Key_Return, kName, IDOK},     {Qt::Key_Enter, kName, IDOK},     {Qt::Key_Return, IDCANCEL, IDCANCEL},
        {Qt::Key_Escape, kName, IDCANCEL}, {Qt::Key_Escape, IDOK, IDCANCEL},
    };
    for (const Case& c : cases) {
        RecordingDialog d(4711);
        // The key goes to the focus control's widget; the first recorded key shows that the
        // dialog's hook saw it, naming that control, before the run ended.
        const int code = RunModal(d, [&] { Press(WidgetForTests(*d.Item(c.focus)), c.key); });
        EXPECT_EQ(code, c.expected) << c.key << " " << c.focus;
        // The dialog saw the key first.
        ASSERT_FALSE(d.keys.empty());
        EXPECT_EQ(d.keys.front().controlId, c.focus);
    }
}

TEST_F(DialogTest, EnterUsesTheDescriptionsDefaultButton)
{
    DialogTemplate t = SampleTemplate(4712);
    // Every default mark in the description is cleared and button 300 is added as the only
    // default, so Enter must click 300 and not IDOK.
    for (auto& c : t.controls)
        c.style &= ~BS_DEFPUSHBUTTON;
    t.controls.push_back(
        {300, ControlKind::PushButton, "Suchen", 0, 0, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON});
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    Press(WidgetForTests(*d.Item(kName)), Qt::Key_Return);
    ASSERT_EQ(d.commands.size(), 1u);
    EXPECT_EQ(d.commands[0].id, 300);
    EXPECT_EQ(d.commands[0].code, BN_CLICKED);

    // A disabled default button takes no Enter; a disabled Cancel button no Escape.
    d.commands.clear();
    // With the default and Cancel buttons disabled, Enter and Escape produce no command and the
    // window stays.
    d.EnableItem(300, false);
    d.EnableItem(IDCANCEL, false);
    Press(WidgetForTests(*d.Item(kName)), Qt::Key_Return);
    Press(WidgetForTests(*d.Item(kName)), Qt::Key_Escape);
    EXPECT_TRUE(d.commands.empty());
    EXPECT_TRUE(d.IsWindow());
}

// The program moves the default button: Enter follows it, and the mark moves
// from the description's default button to the new one.
TEST_F(DialogTest, SettingTheDefaultButtonMovesEnterAndTheMark)
{
    DialogTemplate t = SampleTemplate(4712);
    t.controls.push_back({300, ControlKind::PushButton, "Suchen", 0, 0, 40, 14, WS_VISIBLE | WS_TABSTOP});
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.DefaultId(), IDOK);
    // SetDefaultId moves both DefaultId and Qt's default mark from OK to 300.
    d.SetDefaultId(300);
    EXPECT_EQ(d.DefaultId(), 300);
    EXPECT_TRUE(d.Item(300)->IsDefaultButton());
    EXPECT_FALSE(d.Item(IDOK)->IsDefaultButton());
    EXPECT_TRUE(qobject_cast<QPushButton*>(WidgetForTests(*d.Item(300)))->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(WidgetForTests(*d.Item(IDOK)))->isDefault());
    // The first Enter goes to 300; after the default moves back, the second goes to IDOK.
    Press(WidgetForTests(*d.Item(kName)), Qt::Key_Return);
    d.SetDefaultId(IDOK);
    Press(WidgetForTests(*d.Item(kName)), Qt::Key_Return);
    ASSERT_EQ(d.commands.size(), 2u);
    EXPECT_EQ(d.commands[0].id, 300);
    EXPECT_EQ(d.commands[1].id, IDOK);
}

// The wheel reaches the dialog before the control: with the focus on a control
// it names that control, wherever the mouse is over the window; an eaten turn
// does not reach the control (the list keeps its place).
TEST_F(DialogTest, TheWheelReachesTheDialogWithTheFocusedControl)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    auto* list = d.Item<ListBox>(kList);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 40; ++i)
        list->AddString("Zeile " + std::to_string(i));
    d.ShowWindow(SW_SHOW);
    d.Item(kName)->SetFocus();
    QApplication::processEvents();
    // The turn is sent over the list while the name edit has the focus, and the log names kName,
    // the focused control, not the one under the mouse.
    Wheel(WidgetForTests(*d.Item(kList)), -120, Qt::ShiftModifier);
    ASSERT_EQ(d.log.back(), "wheel -120 " + std::to_string(kName));

    // The hook eats downward turns (negative delta) and lets upward ones pass.
    d.onWheel = [](const WheelEvent& w) { return w.delta < 0; };
    d.Item(kList)->SetFocus();
    QApplication::processEvents();
    auto* view = qobject_cast<QAbstractScrollArea*>(WidgetForTests(*d.Item(kList)));
    ASSERT_NE(view, nullptr);
    const int top = view->verticalScrollBar()->value();
    Wheel(view->viewport(), -360);
    EXPECT_EQ(d.log.back(), "wheel -360 " + std::to_string(kList));
    // The scroll position is unchanged, so the eaten -360 turn never reached the list.
    EXPECT_EQ(view->verticalScrollBar()->value(), top) << "eaten";
    Wheel(view->viewport(), -360);
    Wheel(view->viewport(), 120);
    EXPECT_EQ(d.log.back(), "wheel 120 " + std::to_string(kList));
}

// A dialog is told when its window becomes the active window and when another
// takes over.
TEST_F(DialogTest, ActivationIsReported)
{
    RecordingDialog first(4711), second(4711);
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    first.ShowWindow(SW_SHOW);
    second.ShowWindow(SW_SHOW);
    // The platform activates shown windows through queued events: let them land
    // before choosing the active one.
    QApplication::processEvents();
    // After each setActiveWindow, processing events delivers OnActivate: true to the window made
    // active, and false to the one that lost it.
    QApplication::setActiveWindow(WidgetForTests(first));
    QApplication::processEvents();
    ASSERT_FALSE(first.activations.empty());
    EXPECT_TRUE(first.activations.back());
    QApplication::setActiveWindow(WidgetForTests(second));
    QApplication::processEvents();
    EXPECT_FALSE(first.activations.back());
    ASSERT_FALSE(second.activations.empty());
    EXPECT_TRUE(second.activations.back());
}

TEST_F(DialogTest, EnterInAMultiLineEditThatWantsItBreaksTheLine)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    QWidget* memo = WidgetForTests(*d.Item(kMemo));
    Press(memo, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // With ES_WANTRETURN, Return breaks the line instead of pressing OK. Qt keeps the break as a
    // line feed, and GetItemText reports it as CR LF.
    Press(memo, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    Press(memo, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(d.GetItemText(kMemo), "a\r\nb");
    EXPECT_TRUE(d.CommandsFor(IDOK).empty());
}

TEST_F(DialogTest, CancelHandlerCanKeepTheDialogOpen)
{
    // As the start dialog does: Escape and the close box only tell the user.
    RecordingDialog d(4711);
    int cancels = 0;
    // The Cancel handler answers 1 without ending, so Escape and the close box each count one
    // IDCANCEL while the dialog stays visible; OK then ends it with IDOK.
    d.onCommand = [&](const Command& cmd) -> intptr_t {
        if (cmd.id == IDCANCEL) {
            ++cancels;
            return 1;
        }
        return d.DefaultCommand(cmd);
    };
    const int code = RunModal(d, [&] {
        Press(WidgetForTests(*d.Item(kName)), Qt::Key_Escape);
        WidgetForTests(d)->close();
        EXPECT_TRUE(d.IsVisible());
        ButtonOf(d, IDOK)->click();
    });
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(code, IDOK);
}

TEST_F(DialogTest, CloseBoxSendsCancel)
{
    RecordingDialog d(4711);
    // With the default handling, the close box arrives as IDCANCEL, which ends the run with that
    // code.
    EXPECT_EQ(RunModal(d, [&] { WidgetForTests(d)->close(); }), IDCANCEL);
    ASSERT_EQ(d.CommandsFor(IDCANCEL).size(), 1u);
}

TEST_F(DialogTest, DialogSeesKeysBeforeTheControlAndCanEatThem)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    QWidget* name = WidgetForTests(*d.Item(kName));
    std::string textWhenSeen = "-";
    d.onKeyDown = [&](const KeyEvent& k) {
        // Reading the edit's text inside the hook shows the hook runs before the edit gets the
        // key: on the first press the text is still empty. Returning true for F3 or X eats the
        // key.
        textWhenSeen = d.GetItemText(kName);
        return k.vk == VK_F3 || k.vk == 'X';
    };
    Press(name, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(textWhenSeen, "");
    EXPECT_EQ(d.GetItemText(kName), "a");

    // Eating the key down also keeps its character out of the edit.
    Press(name, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));  // eaten
    EXPECT_EQ(d.GetItemText(kName), "a");

    // Order: key down, character, the edit's change, key up.
    d.log.clear();
    Press(name, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // 66 and 98 are the codes of B and b, and 101 is kName; the edit's change command comes
    // between the character and the key up.
    EXPECT_EQ(d.log, (std::vector<std::string>{"down 66 101", "char 98 101", "cmd 101 768 0", "up 66 101"}));
}

TEST_F(DialogTest, KeyEventCarriesModifiersAndControl)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    // Every key is eaten, so the presses only record and change no control.
    d.onKeyDown = [](const KeyEvent&) { return true; };
    QWidget* list = WidgetForTests(*d.Item(kList));
    Press(list, Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier);
    // Pressing Shift alone must report VK_SHIFT with shift set, although the event carries no
    // modifier.
    Press(list, Qt::Key_Shift, Qt::NoModifier);  // the key itself counts as held
    Press(list, Qt::Key_Down, Qt::AltModifier);
    // Sent to the dialog's own widget, the key names no control: controlId 0 and a null control.
    Press(WidgetForTests(d), Qt::Key_F5);  // no control has it
    ASSERT_EQ(d.keys.size(), 4u);
    EXPECT_EQ(d.keys[0].vk, VK_F1);
    EXPECT_TRUE(d.keys[0].shift);
    EXPECT_TRUE(d.keys[0].ctrl);
    EXPECT_FALSE(d.keys[0].alt);
    EXPECT_EQ(d.keys[0].controlId, kList);
    EXPECT_EQ(d.keys[0].control, d.Item(kList));
    EXPECT_EQ(d.keys[1].vk, VK_SHIFT);
    EXPECT_TRUE(d.keys[1].shift);
    EXPECT_EQ(d.keys[2].vk, VK_DOWN);
    EXPECT_TRUE(d.keys[2].alt);
    EXPECT_EQ(d.keys[3].vk, VK_F5);
    EXPECT_EQ(d.keys[3].controlId, 0);
    EXPECT_EQ(d.keys[3].control, nullptr);
}

TEST_F(DialogTest, CharacterHookSeesCp1252AndMayReplaceOrEat)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    QWidget* name = WidgetForTests(*d.Item(kName));
    std::vector<unsigned char> seen;
    d.onChar = [&](CharEvent& c) {
        // The hook gets Windows-1252 bytes: ä arrives as 0xE4 and € as 0x80. Writing 0xC4 into
        // c.ch turns ä into Ä before it reaches the edit, and returning true for '#' eats it.
        seen.push_back(c.ch);
        if (c.ch == 0xE4)  // ä -> Ä
            c.ch = 0xC4;
        return c.ch == '#';
    };
    Press(name, Qt::Key_Adiaeresis, Qt::NoModifier, ToQString("ä"));
    // Ctrl+Alt with text still counts as a typed character, so € gets through.
    Press(name, Qt::Key_E, Qt::AltModifier | Qt::ControlModifier, ToQString("€"));
    Press(name, Qt::Key_NumberSign, Qt::NoModifier, QStringLiteral("#"));
    // Tab raises no character event, so seen holds only three bytes.
    Press(name, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));  // no character
    EXPECT_EQ(seen, (std::vector<unsigned char>{0xE4, 0x80, '#'}));
    EXPECT_EQ(d.GetItemText(kName), "Ä€");
}

TEST_F(DialogTest, SentCommandsArriveAtOnceAndPostedOnesAfterAPump)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    // SendCommand returns the handler's answer: 1 for 40482, 0 for any other id.
    d.onCommand = [](const Command& c) -> intptr_t { return c.id == 40482 ? 1 : 0; };
    EXPECT_EQ(d.SendCommand(40482), 1);
    EXPECT_EQ(d.SendCommand(40483), 0);
    ASSERT_EQ(d.commands.size(), 2u);

    // Posted commands wait for the message pump; they arrive in the order they were posted, with
    // their param.
    EXPECT_TRUE(d.PostCommand(40711, 0, 5));
    EXPECT_TRUE(d.PostCommand(40712, 0, 6));
    EXPECT_EQ(d.commands.size(), 2u);
    for (int i = 0; i < 10 && d.commands.size() < 4; ++i)
        PumpMessages();
    ASSERT_EQ(d.commands.size(), 4u);
    EXPECT_EQ(d.commands[2].id, 40711);
    EXPECT_EQ(d.commands[2].param, 5);
    EXPECT_EQ(d.commands[3].id, 40712);

    // A command posted to a window that goes away before it arrives is dropped.
    EXPECT_TRUE(d.PostCommand(40713));
    // The window is destroyed while 40713 is still queued, so it is dropped. After that, posting
    // fails and sending returns 0.
    d.DestroyWindow();
    PumpMessages();
    EXPECT_TRUE(d.CommandsFor(40713).empty());
    EXPECT_FALSE(d.PostCommand(40714));
    EXPECT_EQ(d.SendCommand(40482), 0);
}

TEST_F(DialogTest, PostedCommandReachesARunningModalDialog)
{
    RecordingDialog d(4711);
    d.onCommand = [&](const Command& c) -> intptr_t {
        if (c.id == 40139 + 3) {
            d.EndDialog(42);
            return 1;
        }
        return d.DefaultCommand(c);
    };
    // The command is posted from inside the running modal loop and arrives there, and its handler
    // ends the run with 42.
    EXPECT_EQ(RunModal(d, [&] { d.PostCommand(40139 + 3); }), 42);
}

TEST_F(DialogTest, ModelessDialogIsCreatedUpdatedAndDestroyed)
{
    auto d = std::make_unique<RecordingDialog>(4711);
    RecordingDialog* raw = d.get();
    bool controlsAtDestroy = false;
    // Records whether the controls still exist when OnDestroy runs.
    d->onDestroy = [&] { controlsAtDestroy = raw->Item(kProgress) != nullptr; };
    ASSERT_TRUE(d->Create());
    EXPECT_FALSE(d->IsModal());
    EXPECT_FALSE(d->IsVisible());  // the description lacks WS_VISIBLE
    d->ShowWindow(SW_SHOWNA);
    EXPECT_TRUE(d->IsVisible());

    auto* bar = d->Item<ProgressBar>(kProgress);
    bar->SetRange(1, 1000);
    // The positions run 1, 38, …, 1 + 27×37 = 1000, so the last one set is exactly 1000.
    for (int pos = 1; pos <= 1000; pos += 37) {
        d->SetItemText(kLabel, "Schritt");
        bar->SetPos(pos);
        PumpMessages();
    }
    EXPECT_EQ(static_cast<QProgressBar*>(WidgetForTests(*bar))->value(), 1000);
    d->ShowWindow(SW_HIDE);
    EXPECT_FALSE(d->IsVisible());
    // SW_RESTORE shows the hidden window again and leaves it not minimised.
    d->ShowWindow(SW_RESTORE);
    EXPECT_TRUE(d->IsVisible());
    EXPECT_FALSE(d->IsIconic());

    EXPECT_TRUE(d->DestroyWindow());
    EXPECT_TRUE(controlsAtDestroy);
    EXPECT_FALSE(d->IsWindow());
    EXPECT_EQ(d->Item(kProgress), nullptr);
    // A second DestroyWindow has no window left and returns false.
    EXPECT_FALSE(d->DestroyWindow());

    // The object can build its window again.
    ASSERT_TRUE(d->Create());
    EXPECT_EQ(d->GetItemText(kLabel), "Name:");
    d.reset();  // the destructor destroys the window
}

TEST_F(DialogTest, ModelessDialogWithVisibleStyleShowsAtOnceAndEndOnlyHides)
{
    DialogTemplate t = SampleTemplate(4713);
    // With WS_VISIBLE, Create shows the window. Escape in a modeless dialog sets the end code and
    // hides the window but keeps it.
    t.style |= WS_VISIBLE;
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    EXPECT_TRUE(d.IsVisible());
    Press(WidgetForTests(*d.Item(kName)), Qt::Key_Escape);
    EXPECT_EQ(d.EndCode(), IDCANCEL);
    EXPECT_FALSE(d.IsVisible());
    EXPECT_TRUE(d.IsWindow());
}

// A window manager that honours the resize step of a scale that is not whole
// (2 device pixels at 150 %) keeps a window at the fixed size it is mapped with,
// but shortens it to whole steps when it is resized once shown (as a message box
// is). A dialog from a description therefore takes its size before its window is
// shown and keeps it: the entry DialogsAt150 runs this at 150 %.
TEST_F(DialogTest, ADialogTakesItsSizeBeforeItsWindowIsShownAndKeepsIt)
{
    // Counts Resize events that come after the first Show event, and always returns false so the
    // widget still gets every event.
    struct ResizeWatch : QObject {
        bool shown = false;
        int resizesAfterShow = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                shown = true;
            else if (e->type() == QEvent::Resize && shown)
                ++resizesAfterShow;
            return false;
        }
    };
    // Three widths, each with a height 51 units smaller, are checked one by one.
    for (const int cx : {200, 201, 203}) {
        SCOPED_TRACE(cx);
        DialogTemplate t = SampleTemplate(4720);
        t.cx = cx;
        t.cy = cx - 51;
        RecordingDialog d(t);
        ASSERT_TRUE(d.Create());
        QWidget* w = WidgetForTests(d);
        const QSize before = w->size();
        EXPECT_EQ(before, QSize(d.UnitsToPixelsX(t.cx), d.UnitsToPixelsY(t.cy)));
        // Minimum and maximum both equal the size already taken before showing, so the window is
        // fixed at that size.
        EXPECT_EQ(w->minimumSize(), before);
        EXPECT_EQ(w->maximumSize(), before);

        ResizeWatch watch;
        w->installEventFilter(&watch);
        d.ShowWindow(SW_SHOW);
        PumpMessages();
        QCoreApplication::processEvents();
        EXPECT_TRUE(watch.shown);
        // No resize may follow the show, and the size must be the one taken before.
        EXPECT_EQ(watch.resizesAfterShow, 0);
        EXPECT_EQ(w->size(), before);
        w->removeEventFilter(&watch);
        EXPECT_TRUE(d.DestroyWindow());
    }
}

TEST_F(DialogTest, WindowDestroyedFromItsOwnHandlersGoesSafely)
{
    // From a button's click, from a key and from a posted command: the window is
    // deleted once its handlers have returned.
    for (int way = 0; way < 3; ++way) {
        RecordingDialog d(4711);
        // The handler destroys the window from inside its own handling of IDOK or 500, reached by
        // a click, by Enter on the default button, or by a posted command.
        d.onCommand = [&](const Command& c) -> intptr_t {
            if (c.id == IDOK || c.id == 500)
                d.DestroyWindow();
            return 1;
        };
        ASSERT_TRUE(d.Create());
        QPointer<QWidget> widget(WidgetForTests(d));
        if (way == 0)
            ButtonOf(d, IDOK)->click();
        else if (way == 1)
            Press(WidgetForTests(*d.Item(kName)), Qt::Key_Return);
        else {
            d.PostCommand(500);
            PumpMessages();
        }
        // IsWindow turns false at once, but the Qt widget goes later: the loop pumps until the
        // QPointer becomes null.
        EXPECT_FALSE(d.IsWindow()) << way;
        // The message pump alone deletes it.
        for (int i = 0; i < 10 && !widget.isNull(); ++i)
            PumpMessages();
        EXPECT_TRUE(widget.isNull()) << way;
    }
}

TEST_F(DialogTest, DialogObjectDeletedInsideItsOwnHandlerLeavesNothingBehind)
{
    // A modeless dialog that deletes itself when its OK button is clicked.
    auto* d = new RecordingDialog(4711);
    ASSERT_TRUE(d->Create());
    QPointer<QWidget> widget(WidgetForTests(*d));
    QAbstractButton* ok = ButtonOf(*d, IDOK);
    // The lambda holds the raw pointer and deletes the whole dialog object from inside its own
    // command handler.
    d->onCommand = [d](const Command& c) -> intptr_t {
        if (c.id == IDOK)
            delete d;
        return 1;
    };
    ok->click();
    Press(ok, Qt::Key_Return);  // reaches no dialog now
    for (int i = 0; i < 10 && !widget.isNull(); ++i)
        PumpMessages();
    EXPECT_TRUE(widget.isNull());
}

TEST_F(DialogTest, Cp1252TextsRoundTripThroughControls)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    // Each control kind must give back exactly the text it was given.
    const std::string text = "Grüße: 5 € für Öl §3 „x“";
    for (int id : {int{kLabel}, int{kName}, IDOK, int{kRemember}, int{kRadioA}, int{kFrame}}) {
        ASSERT_TRUE(d.SetItemText(id, text)) << id;
        EXPECT_EQ(d.GetItemText(id), text) << id;
    }
    // What Qt shows is the Unicode text, not Latin-1.
    EXPECT_EQ(static_cast<QLineEdit*>(WidgetForTests(*d.Item(kName)))->text().at(9), QChar(0x20AC));

    // CR LF set by the program is stored as a single line feed in the QPlainTextEdit and returned
    // as CR LF.
    ASSERT_TRUE(d.SetItemText(kMemo, "Zeile ä\r\nZeile €"));
    EXPECT_EQ(static_cast<QPlainTextEdit*>(WidgetForTests(*d.Item(kMemo)))->toPlainText(),
              ToQString("Zeile ä\nZeile €"));
    EXPECT_EQ(d.GetItemText(kMemo), "Zeile ä\r\nZeile €");

    auto* list = d.Item<ListBox>(kList);
    auto* combo = d.Item<ComboBox>(kCombo);
    // List and combo share the StringList interface; AddString returns the new entry's index, here
    // 0 then 1.
    for (StringList* c : std::initializer_list<StringList*>{list, combo}) {
        EXPECT_EQ(c->AddString("Müller"), 0);
        EXPECT_EQ(c->AddString("€uro"), 1);
        EXPECT_EQ(c->ItemText(1), "€uro");
    }
    combo->SetCurSel(0);
    EXPECT_EQ(combo->Text(), "Müller");

    d.SetCaption("Übersicht ‰");
    EXPECT_EQ(d.Caption(), "Übersicht ‰");
}

TEST_F(DialogTest, EditChangesReportEvenWhenMadeByTheProgram)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    // Text set by the program still raises exactly one EN_CHANGE per edit.
    d.SetItemText(kName, "abc");
    d.SetItemText(kMemo, "x");
    ASSERT_EQ(d.CommandsFor(kName).size(), 1u);
    EXPECT_EQ(d.CommandsFor(kName)[0].code, EN_CHANGE);
    ASSERT_EQ(d.CommandsFor(kMemo).size(), 1u);
    EXPECT_EQ(d.CommandsFor(kMemo)[0].code, EN_CHANGE);
}

TEST_F(DialogTest, ChecksAndRadioGroupsFollowWindowsRules)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    // The program's changes report nothing and touch no other button.
    d.SetCheck(kRadioA, BST_CHECKED);
    d.SetCheck(kRadioB, BST_CHECKED);
    d.SetCheck(kRemember, BST_CHECKED);
    EXPECT_EQ(d.GetCheck(kRadioA), BST_CHECKED);
    EXPECT_EQ(d.GetCheck(kRadioB), BST_CHECKED);
    EXPECT_TRUE(d.commands.empty());
    d.SetCheck(kRadioA, BST_UNCHECKED);  // a checked radio can be cleared
    EXPECT_EQ(d.GetCheck(kRadioA), BST_UNCHECKED);
    d.SetCheck(kRemember, BST_INDETERMINATE);
    EXPECT_EQ(d.GetCheck(kRemember), BST_INDETERMINATE);

    // A click checks the radio button and clears the rest of its group (A, B), not
    // button C, which starts a group of its own.
    d.SetCheck(kRadioC, BST_CHECKED);
    ButtonOf(d, kRadioA)->click();
    EXPECT_EQ(d.GetCheck(kRadioA), BST_CHECKED);
    EXPECT_EQ(d.GetCheck(kRadioB), BST_UNCHECKED);
    EXPECT_EQ(d.GetCheck(kRadioC), BST_CHECKED);
    ButtonOf(d, kRadioA)->click();  // clicking the checked button keeps it
    EXPECT_EQ(d.GetCheck(kRadioA), BST_CHECKED);
    // Both clicks are reported, although the second one changes nothing.
    EXPECT_EQ(d.CommandsFor(kRadioA).size(), 2u);

    d.SetCheck(kRemember, BST_UNCHECKED);
    ButtonOf(d, kRemember)->click();
    EXPECT_EQ(d.GetCheck(kRemember), BST_CHECKED);
    ASSERT_EQ(d.CommandsFor(kRemember).size(), 1u);
    EXPECT_EQ(d.CommandsFor(kRemember)[0].code, BN_CLICKED);
    // From grey a click checks, and the next one clears.
    d.SetCheck(kRemember, BST_INDETERMINATE);
    ButtonOf(d, kRemember)->click();
    EXPECT_EQ(d.GetCheck(kRemember), BST_CHECKED);
    ButtonOf(d, kRemember)->click();
    EXPECT_EQ(d.GetCheck(kRemember), BST_UNCHECKED);
}

TEST_F(DialogTest, ListSelectionReportsOnlyTheUsersChoice)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    auto* list = d.Item<ListBox>(kList);
    for (const char* s : {"eins", "zwei", "drei"})
        list->AddString(s);
    EXPECT_EQ(list->CurSel(), -1);
    // A selection made by the program reports nothing; the Down key moves the selection from 0 to
    // 1 and reports LBN_SELCHANGE once.
    EXPECT_TRUE(list->SetCurSel(0));
    EXPECT_EQ(list->CurSel(), 0);
    EXPECT_TRUE(d.CommandsFor(kList).empty());

    Press(WidgetForTests(*list), Qt::Key_Down);
    EXPECT_EQ(list->CurSel(), 1);
    ASSERT_EQ(d.CommandsFor(kList).size(), 1u);
    EXPECT_EQ(d.CommandsFor(kList)[0].code, LBN_SELCHANGE);

    auto* widget = static_cast<QListWidget*>(WidgetForTests(*list));
    // Emitting the widget's double-click signal directly is enough to produce LBN_DBLCLK.
    emit widget->itemDoubleClicked(widget->item(1));
    EXPECT_EQ(d.CommandsFor(kList).back().code, LBN_DBLCLK);

    // Bad indexes clear the selection; deleting the selected entry too.
    EXPECT_FALSE(list->SetCurSel(3));
    EXPECT_EQ(list->CurSel(), -1);
    list->SetCurSel(1);
    // DeleteString returns the number of entries left (3 − 1 = 2) and clears the selection it
    // removed. An index past the end gives LB_ERR for delete and insert, and an empty text for
    // ItemText.
    EXPECT_EQ(list->DeleteString(1), 2);
    EXPECT_EQ(list->CurSel(), -1);
    EXPECT_EQ(list->DeleteString(5), LB_ERR);
    EXPECT_EQ(list->InsertString(9, "x"), LB_ERR);
    EXPECT_EQ(list->InsertString(0, "null"), 0);
    EXPECT_EQ(list->ItemText(0), "null");
    EXPECT_EQ(list->ItemText(7), "");
    list->ResetContent();
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(DialogTest, ComboBoxKeepsNoSelectionUntilOneIsMade)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    auto* combo = d.Item<ComboBox>(kCombo);
    combo->AddString("rot");
    combo->AddString("grün");
    // A new drop-down list starts with no selection and an empty text, even after entries are
    // added.
    EXPECT_EQ(combo->CurSel(), -1);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_FALSE(combo->SetText("blau"));  // a drop-down list has no edit field

    Press(WidgetForTests(*combo), Qt::Key_Down);
    EXPECT_EQ(combo->CurSel(), 0);
    ASSERT_FALSE(d.CommandsFor(kCombo).empty());
    EXPECT_EQ(d.CommandsFor(kCombo).back().code, CBN_SELCHANGE);

    // Deleting the selected entry returns the one entry left and clears the selection.
    EXPECT_EQ(combo->DeleteString(0), 1);
    EXPECT_EQ(combo->CurSel(), -1);
}

TEST_F(DialogTest, EditableComboKeepsItsTextAndReportsTyping)
{
    DialogTemplate t = SampleTemplate(4714);
    // CBS_DROPDOWN makes the combo editable: it starts with the description's text, and neither
    // AddString nor a SetText by the program changes the selection or reports anything.
    t.controls = {{7, ControlKind::ComboBox, "Start", 0, 0, 60, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN}};
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    auto* combo = d.Item<ComboBox>(7);
    EXPECT_EQ(combo->Text(), "Start");
    combo->AddString("Eintrag");
    EXPECT_EQ(combo->Text(), "Start");
    EXPECT_EQ(combo->CurSel(), -1);
    EXPECT_TRUE(combo->SetText("Öl"));
    EXPECT_EQ(combo->Text(), "Öl");
    EXPECT_TRUE(d.commands.empty());

    QLineEdit* edit = static_cast<QComboBox*>(WidgetForTests(*combo))->lineEdit();
    Press(edit, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    ASSERT_FALSE(d.commands.empty());
    // Typing in the combo's line edit is reported as CBN_EDITCHANGE.
    EXPECT_EQ(d.commands.back().code, CBN_EDITCHANGE);
    EXPECT_EQ(d.keys.back().controlId, 7);  // the combo's edit field counts as the combo
}

TEST_F(DialogTest, ProgressPositionStaysInsideTheRange)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    auto* bar = d.Item<ProgressBar>(kProgress);
    bar->SetRange(1, 100);
    EXPECT_EQ(bar->Pos(), 1);  // the old position 0 is below the new range
    struct Case {
        int set, previous, now;
    };
    // SetPos returns the previous position and clamps into 1..100: 101 becomes 100, and both 0 and
    // -5 become 1.
    const Case cases[] = {{50, 1, 50}, {101, 50, 100}, {0, 100, 1}, {-5, 1, 1}, {100, 1, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(bar->SetPos(c.set), c.previous) << c.set;
        EXPECT_EQ(bar->Pos(), c.now) << c.set;
        EXPECT_EQ(static_cast<QProgressBar*>(WidgetForTests(*bar))->value(), c.now);
    }
    // A range of 1..0 (no steps) does not break the bar.
    bar->SetRange(1, 0);
    bar->SetPos(1);
    EXPECT_EQ(bar->Pos(), 0);
}

TEST_F(DialogTest, EditStylesApply)
{
    DialogTemplate t = SampleTemplate(4715);
    t.controls = {
        {1, ControlKind::Edit, "", 0, 0, 50, 12, WS_VISIBLE | ES_PASSWORD},
        {2, ControlKind::Edit, "fest", 0, 14, 50, 12, WS_VISIBLE | ES_READONLY},
        {3, ControlKind::Edit, "", 0, 28, 50, 12, WS_VISIBLE | ES_NUMBER},
    };
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    auto edit = [&](int id) { return static_cast<QLineEdit*>(WidgetForTests(*d.Item(id))); };
    // ES_PASSWORD gives Qt's password echo, ES_READONLY a read-only edit, and ES_NUMBER drops the
    // letter, so "4", "a", "2" leaves "42".
    EXPECT_EQ(edit(1)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(edit(2)->isReadOnly());
    Press(edit(3), Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    Press(edit(3), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    Press(edit(3), Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    EXPECT_EQ(d.GetItemText(3), "42");

    // With a limit of 3, the fourth character d is refused.
    d.Item<Edit>(1)->SetLimitText(3);
    Press(edit(1), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    Press(edit(1), Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    Press(edit(1), Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    Press(edit(1), Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    EXPECT_EQ(d.GetItemText(1), "abc");
    // An end of -1 selects to the end of the text: from 1 in "abc" that is "bc", two characters.
    d.Item<Edit>(1)->SetSel(1, -1);
    EXPECT_EQ(edit(1)->selectionStart(), 1);
    EXPECT_EQ(edit(1)->selectedText().size(), 2);
}

TEST_F(DialogTest, FocusNotificationsNameTheControlThatGetsTheFocus)
{
    DialogTemplate t = SampleTemplate(4716);
    t.style |= WS_VISIBLE;
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    if (!Activate(WidgetForTests(d)))
        GTEST_SKIP() << "the platform did not activate the window";
    d.SetFocusTo(kName);
    QApplication::processEvents();
    EXPECT_EQ(d.FocusId(), kName);
    d.commands.clear();
    d.SetFocusTo(kList);
    QApplication::processEvents();
    EXPECT_EQ(d.FocusId(), kList);
    // The question whether the focus may leave, then the notifications.
    ASSERT_EQ(d.commands.size(), 3u);
    EXPECT_EQ(d.commands[0].id, kName);
    EXPECT_EQ(d.commands[0].code, FN_MAYLEAVE);
    // Both the question and the kill-focus notice carry kList, the control that gets the focus, as
    // their param.
    EXPECT_EQ(d.commands[0].param, kList);
    EXPECT_EQ(d.commands[1].id, kName);
    EXPECT_EQ(d.commands[1].code, EN_KILLFOCUS);
    EXPECT_EQ(d.commands[1].param, kList);
    EXPECT_EQ(d.commands[2].id, kList);
    EXPECT_EQ(d.commands[2].code, LBN_SETFOCUS);
}

TEST_F(DialogTest, InitAnsweringTrueFocusesTheFirstTabStop)
{
    DialogTemplate t = SampleTemplate(4717);
    t.style |= WS_VISIBLE;
    t.controls[2].style |= WS_DISABLED;  // the name edit: the memo is next
    for (bool answer : {true, false}) {
        RecordingDialog d(t);
        d.onInit = [&] {
            if (!answer)
                d.SetFocusTo(IDCANCEL);
            // Answering true puts the focus on the first enabled tab stop, the memo. Answering
            // false keeps the focus init set itself, on Cancel.
            return answer;
        };
        ASSERT_TRUE(d.Create());
        if (!Activate(WidgetForTests(d)))
            GTEST_SKIP() << "the platform did not activate the window";
        EXPECT_EQ(d.FocusId(), answer ? kMemo : IDCANCEL);
    }
}

TEST_F(DialogTest, BackgroundColourReachesTheFaceNotTheEdits)
{
    RecordingDialog d(4711);
    d.SetBackgroundColor(0x00F0E0D0);  // red D0, green E0, blue F0
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.BackgroundColor(), 0x00F0E0D0u);
    EXPECT_EQ(WidgetForTests(d)->palette().color(QPalette::Window), QColor(0xD0, 0xE0, 0xF0));
    EXPECT_EQ(WidgetForTests(*d.Item(kLabel))->palette().color(QPalette::Window), QColor(0xD0, 0xE0, 0xF0));
    // The edit's base colour is left as it was.
    EXPECT_NE(WidgetForTests(*d.Item(kName))->palette().color(QPalette::Base), QColor(0xD0, 0xE0, 0xF0));
}

TEST_F(DialogTest, CentresOnTheScreenOrAnotherWindow)
{
    RecordingDialog big(4711);
    ASSERT_TRUE(big.Create());
    big.CenterWindow();
    const Bounds screen = PrimaryScreenArea();
    const Bounds r = big.WindowRect();
    // Centred in the primary screen area, with integer halves of the leftover width and height.
    EXPECT_EQ(r.left, screen.left + (screen.Width() - r.Width()) / 2);
    EXPECT_EQ(r.top, screen.top + (screen.Height() - r.Height()) / 2);

    DialogTemplate t = SampleTemplate(4718);
    t.cx = 40;
    t.cy = 20;
    RecordingDialog small(t);
    ASSERT_TRUE(small.Create());
    // The small dialog is centred on big's window rectangle, and big lies in the same work area as
    // the screen.
    small.CenterWindow(&big);
    const Bounds s = small.WindowRect();
    EXPECT_EQ(s.left, r.left + (r.Width() - s.Width()) / 2);
    EXPECT_EQ(s.top, r.top + (r.Height() - s.Height()) / 2);
    EXPECT_EQ(WorkAreaNear(r), screen);

    // DS_CENTER centres when the window is built.
    t.id = 4719;
    t.style |= DS_CENTER;
    RecordingDialog centred(t);
    ASSERT_TRUE(centred.Create(&big));
    // DS_CENTER centres on the parent when the window is built, so it lands where
    // CenterWindow(&big) put the same-sized dialog.
    EXPECT_EQ(centred.WindowRect(), s);
}

TEST_F(DialogTest, PagesSeeKeysBeforeTheirDialogAndGoWithIt)
{
    DialogTemplate pageTemplate;
    pageTemplate.id = 4720;
    // WS_CHILD makes the page a child widget of the dialog it is created with.
    pageTemplate.style = WS_CHILD | WS_VISIBLE;
    pageTemplate.x = 10;
    pageTemplate.y = 20;
    pageTemplate.cx = 100;
    pageTemplate.cy = 40;
    pageTemplate.controls = {{900, ControlKind::Edit, "", 5, 5, 50, 12, WS_VISIBLE | WS_TABSTOP}};

    RecordingDialog outer(4711);
    RecordingDialog page(pageTemplate);
    ASSERT_TRUE(outer.Create());
    ASSERT_TRUE(page.Create(&outer));
    EXPECT_EQ(WidgetForTests(page)->parentWidget(), WidgetForTests(outer));
    // Placed in the outer dialog's client area, in the page's own units.
    const int left = page.UnitsToPixelsX(10), top = page.UnitsToPixelsY(20);
    EXPECT_EQ(page.WindowRect(), (Bounds{left, top, left + page.UnitsToPixelsX(100), top + page.UnitsToPixelsY(40)}));

    std::vector<std::string> order;
    // The page's hook runs first, then outer's, and outer's key names the page's control 900.
    // Outer eats F2.
    page.onKeyDown = [&](const KeyEvent&) {
        order.push_back("page");
        return false;
    };
    outer.onKeyDown = [&](const KeyEvent& k) {
        order.push_back("outer");
        return k.vk == VK_F2;
    };
    QWidget* edit = WidgetForTests(*page.Item(900));
    Press(edit, Qt::Key_F2);
    EXPECT_EQ(order, (std::vector<std::string>{"page", "outer"}));
    EXPECT_EQ(outer.keys.back().controlId, 900);

    // Escape in the page goes to the dialog around it.
    Press(edit, Qt::Key_Escape);
    EXPECT_EQ(outer.CommandsFor(IDCANCEL).size(), 1u);
    EXPECT_TRUE(page.CommandsFor(IDCANCEL).empty());

    // Destroying the dialog destroys the page first.
    outer.DestroyWindow();
    EXPECT_FALSE(page.IsWindow());
    EXPECT_EQ(page.log.back(), "destroy");
}

TEST_F(DialogTest, DefaultCommandHandlingAnswersOnlyOkAndCancel)
{
    RecordingDialog d(4711);
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.SendCommand(IDOK, EN_CHANGE), 0);  // not a click
    EXPECT_EQ(d.EndCode(), 0);
    EXPECT_EQ(d.SendCommand(55), 0);
    // A plain SendCommand(IDOK) counts as a click: it answers 1 and sets the end code.
    EXPECT_EQ(d.SendCommand(IDOK), 1);
    EXPECT_EQ(d.EndCode(), IDOK);
}

TEST_F(DialogTest, ShowPictureMakesAPictureBehindTheControlsAndRefusesOtherKinds)
{
    RecordingDialog d(4711);
    const uint32_t pixels[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000, 0xFFFFFFFF, 0xFF123456};
    EXPECT_FALSE(d.ShowPicture(900, Bounds{1, 2, 4, 4}, 3, 2, pixels));  // no window yet
    ASSERT_TRUE(d.Create());
    const std::vector<int> before = d.ItemIds();

    // The bounds 10,20–13,22 are 3 by 2 pixels, matching the image. The picture is added last to
    // ItemIds but first among the face's children, so it is drawn behind the controls. Pixel (2,1)
    // is array entry 1×3 + 2 = 5.
    ASSERT_TRUE(d.ShowPicture(900, Bounds{10, 20, 13, 22}, 3, 2, pixels));
    Control* picture = d.Item(900);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Kind(), ControlKind::Picture);
    EXPECT_EQ(picture->PixelRect(), (Bounds{10, 20, 13, 22}));
    EXPECT_TRUE(picture->IsVisible());
    std::vector<int> after = before;
    after.push_back(900);
    EXPECT_EQ(d.ItemIds(), after);
    // Behind every control of the description.
    QWidget* face = WidgetForTests(d);
    EXPECT_EQ(face->children().indexOf(WidgetForTests(*picture)), 0);
    const QImage shown = static_cast<QLabel*>(WidgetForTests(*picture))->pixmap().toImage();
    EXPECT_EQ(shown.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(shown.pixel(2, 1), 0xFF123456u);

    // Again: the same control, moved, with the new image.
    ASSERT_TRUE(d.ShowPicture(900, Bounds{0, 0, 3, 2}, 3, 2, pixels + 0));
    EXPECT_EQ(d.ItemIds(), after);
    EXPECT_EQ(d.Item(900)->PixelRect(), (Bounds{0, 0, 3, 2}));

    // Refused: an id that is not a picture, a width of 0, and null pixels; none of them creates
    // control 901.
    EXPECT_FALSE(d.ShowPicture(kName, Bounds{0, 0, 3, 2}, 3, 2, pixels));  // an edit
    EXPECT_FALSE(d.ShowPicture(901, Bounds{0, 0, 3, 2}, 0, 2, pixels));
    EXPECT_FALSE(d.ShowPicture(901, Bounds{0, 0, 3, 2}, 3, 2, nullptr));
    EXPECT_EQ(d.Item(901), nullptr);
}

TEST_F(DialogTest, WaitCursorFollowsTheApplicationsOverFaceAndControls)
{
    RecordingDialog d(4711);
    // FollowWaitCursor is set before Create. On each Enter event, the face and the controls take
    // the wait cursor while ShowWaitCursor is on, and after HideWaitCursor go back to their own
    // cursors.
    d.FollowWaitCursor();
    ASSERT_TRUE(d.Create());
    QWidget* face = WidgetForTests(d);
    QWidget* edit = WidgetForTests(*d.Item(kName));
    const Qt::CursorShape editOwn = edit->cursor().shape();
    auto enter = [](QWidget* w) {
        QEvent e(QEvent::Enter);
        QCoreApplication::sendEvent(w, &e);
    };

    enter(face);
    EXPECT_NE(face->cursor().shape(), Qt::WaitCursor);
    ui::ShowWaitCursor();
    enter(face);
    enter(edit);
    EXPECT_EQ(face->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(edit->cursor().shape(), Qt::WaitCursor);
    ui::HideWaitCursor();
    enter(face);
    enter(edit);
    EXPECT_EQ(face->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(edit->cursor().shape(), editOwn);

    // A control made later is watched as well.
    const uint32_t pixel = 0xFF000000;
    // A picture made after Create follows the wait cursor as well.
    ASSERT_TRUE(d.ShowPicture(900, Bounds{0, 0, 1, 1}, 1, 1, &pixel));
    ui::ShowWaitCursor();
    QWidget* picture = WidgetForTests(*d.Item(900));
    enter(picture);
    EXPECT_EQ(picture->cursor().shape(), Qt::WaitCursor);

    // Switched off: the next window has no wait cursor.
    d.DestroyWindow();
    // Switching off before the next Create leaves the new window without the wait cursor;
    // HideWaitCursor at the end clears the application-wide state for later tests.
    d.FollowWaitCursor(false);
    ASSERT_TRUE(d.Create());
    enter(WidgetForTests(d));
    EXPECT_NE(WidgetForTests(d)->cursor().shape(), Qt::WaitCursor);
    ui::HideWaitCursor();
}
