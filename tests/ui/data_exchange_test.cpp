/*
 * Drives dialogs built from an in-file description with Qt key, drag and focus events, and checks
 * what reaches a plain record and the dialog's hooks. ExchangeDialog binds four controls to a
 * caller's Record in DoDataExchange. The tests load the record when the window is created and save
 * it on Enter or UpdateData(true). A failed field must stop the save and show a scripted message
 * box. DropDialog and GuardDialog record drops and commands, so the tests can check which dropped
 * paths are passed on, when a focus move is refused, and the order in which posted and sent
 * commands arrive.
 */
#include "ui/dialog/data_exchange.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "support/scripted_boxes.h"
#include "support/widget_access.h"
#include "ui/app/beep.h"
#include "ui/app/text.h"
#include "ui/dialog/dialog.h"

using namespace ui;
using dialog_test::kTab;
using dialog_test::Press;

namespace {

// Only kChoiceA carries WS_GROUP, so B and C join its group; the radio index the record holds
// counts from A (0), through B (1), to C (2).
constexpr int kNameEdit = 10;
constexpr int kCountEdit = 11;
constexpr int kFlagBox = 12;
constexpr int kChoiceA = 20;
constexpr int kChoiceB = 21;
constexpr int kChoiceC = 22;

DialogTemplate ExchangeTemplate()
{
    DialogTemplate t;
    t.caption = "Werte";
    // WS_VISIBLE makes the window show as soon as it is created, so the tests can activate it and
    // type into it without calling ShowWindow.
    t.style |= WS_VISIBLE;
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        {kNameEdit, ControlKind::Edit, "", 5, 5, 100, 12, kTab | WS_GROUP},
        {kCountEdit, ControlKind::Edit, "", 5, 20, 100, 12, kTab},
        {kFlagBox, ControlKind::CheckBox, "Merken", 5, 35, 100, 10, kTab},
        {kChoiceA, ControlKind::RadioButton, "A", 5, 50, 30, 10, kTab | WS_GROUP},
        {kChoiceB, ControlKind::RadioButton, "B", 40, 50, 30, 10, WS_VISIBLE},
        {kChoiceC, ControlKind::RadioButton, "C", 75, 50, 30, 10, WS_VISIBLE},
        {IDOK, ControlKind::PushButton, "OK", 5, 90, 50, 14, kTab | WS_GROUP | BS_DEFPUSHBUTTON},
        {IDCANCEL, ControlKind::PushButton, "Abbrechen", 60, 90, 50, 14, kTab},
    };
    return t;
}

// A record edited through the dialog.
struct Record {
    std::string name;
    int count = 0;
    int flag = 0;
    // -1 stands for "no button of the group checked", as
    // RadioGroupSavesTheCheckedIndexAndNoneAsMinusOne checks in both directions.
    int choice = -1;
};

class ExchangeDialog : public Dialog {
public:
    // record_ is a reference, so the caller's Record must outlive the dialog; loads read from it
    // and saves write straight into it.
    explicit ExchangeDialog(Record& record) : Dialog(ExchangeTemplate()), record_(record) {}
    // Counts the DoDataExchange calls, loads and saves alike.
    int exchanges = 0;

protected:
    // The call order is the order in which a save checks fields, and a failed check stops the save
    // there. Later fields then keep their old record values: the name (at most 8 characters) is
    // checked before the count (a whole number from 1 to 99), and both before the flag and the
    // radio index.
    void DoDataExchange(DataExchange& dx) override
    {
        ++exchanges;
        dx.Text(kNameEdit, record_.name, 8);
        dx.Number(kCountEdit, record_.count, 1, 99);
        dx.Check(kFlagBox, record_.flag);
        dx.Radio(kChoiceA, record_.choice);
    }

private:
    Record& record_;
};

// The static_cast assumes the control's widget is a QLineEdit, so call it only with the ids of
// edits.
QLineEdit* EditOf(Dialog& d, int id) { return static_cast<QLineEdit*>(WidgetForTests(*d.Item(id))); }

// Replaces an edit's text the way a user does: select all, type.
void TypeInto(Dialog& d, int id, const QString& text)
{
    // Ctrl+A selects the old text so that Delete removes it. Each character then goes as its own
    // press with key code 0 and the character as the event text, so the key and character hooks
    // see it as typed.
    QWidget* w = EditOf(d, id);
    d.SetFocusTo(id);
    Press(w, Qt::Key_A, Qt::ControlModifier);
    Press(w, Qt::Key_Delete);
    for (QChar ch : text)
        Press(w, 0, Qt::NoModifier, QString(ch));
}

// Return goes to the control's own widget: in an edit it presses the default button, on a push
// button it presses that button.
void PressEnter(Dialog& d, int id) { Press(WidgetForTests(*d.Item(id)), Qt::Key_Return); }

}  // namespace

TEST(DataExchange, LoadShowsTheValuesWhenTheDialogOpens)
{
    // choice 2 is the third button of the group, so A reads unchecked and C reads checked.
    Record r{"Meier", 12, 1, 2};
    ExchangeDialog d(r);
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.GetItemText(kNameEdit), "Meier");
    EXPECT_EQ(d.GetItemText(kCountEdit), "12");
    EXPECT_EQ(d.GetCheck(kFlagBox), 1);
    EXPECT_EQ(d.GetCheck(kChoiceA), 0);
    EXPECT_EQ(d.GetCheck(kChoiceC), 1);
    d.DestroyWindow();
}

TEST(DataExchange, EnterSavesWhatTheUserTyped)
{
    Record r{"Meier", 12, 0, 0};
    ExchangeDialog d(r);
    ASSERT_TRUE(d.Create());
    TypeInto(d, kNameEdit, "Schulz");
    TypeInto(d, kCountEdit, "42");
    // With the focus in an edit, Enter presses the default OK button, which saves the typed values
    // and ends the dialog with IDOK.
    d.SetFocusTo(kNameEdit);
    PressEnter(d, kNameEdit);
    EXPECT_EQ(d.EndCode(), IDOK);
    EXPECT_EQ(r.name, "Schulz");
    EXPECT_EQ(r.count, 42);
    d.DestroyWindow();
}

// A failed check shows its box, puts the focus on the field with its text
// selected, reads nothing after it and keeps the dialog open.
TEST(DataExchange, AFailedCheckShowsTheBoxFocusesTheFieldAndAbortsTheSave)
{
    struct Case {
        const char* name;
        const char* count;
        const char* box;
        int field;
    };
    const Case cases[] = {
        {"Meier", "100", "Bitte geben Sie eine Zahl zwischen 1 und 99 ein.", kCountEdit},
        {"Meier", "0", "Bitte geben Sie eine Zahl zwischen 1 und 99 ein.", kCountEdit},
        {"Meier", "4x", "Bitte geben Sie eine ganze Zahl ein.", kCountEdit},
        {"Meier", "", "Bitte geben Sie eine ganze Zahl ein.", kCountEdit},
        {"Überlänge", "5", "Bitte geben Sie höchstens 8 Zeichen ein.", kNameEdit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // The flag is 0 in the record but set in the dialog below, so r.flag can stay 0 only if
        // the save stopped before Check. The cases are "100" and "0" outside 1..99, "4x" and ""
        // that are not whole numbers, and a 9-character name that fails before the count is read.
        Record r{"alt", 7, 0, 1};
        ExchangeDialog d(r);
        ASSERT_TRUE(d.Create());
        // The window must be active so that the focus the failed check sets can be read back
        // through FocusId.
        ASSERT_TRUE(dialog_test::Activate(WidgetForTests(d)));
        TypeInto(d, kNameEdit, QString::fromLatin1(c.name));
        TypeInto(d, kCountEdit, c.count);
        // Sets the flag in the dialog only, so a save that reached Check would write 1 into
        // r.flag.
        d.SetCheck(kFlagBox, 1);
        {
            // The scripted boxes exist only around the press: Expect names the text the message
            // box must show and the button it is answered with.
            ScriptedBoxes boxes;
            boxes.Expect(c.box, IDOK);
            // The focus starts on the check box, so a focus found on the failed field afterwards
            // must have been put there by the failed check.
            d.SetFocusTo(kFlagBox);
            PressEnter(d, IDOK);
        }
        // End code 0 means the dialog was not ended by the press on OK.
        EXPECT_EQ(d.EndCode(), 0);
        EXPECT_EQ(d.FocusId(), c.field);
        // The whole text of the failed field must be selected, so the user can overwrite it at
        // once.
        EXPECT_EQ(EditOf(d, c.field)->selectedText(), EditOf(d, c.field)->text());
        // Nothing after the failed field was read.
        EXPECT_EQ(r.flag, 0);
        EXPECT_EQ(r.choice, 1);
        d.DestroyWindow();
    }
}

TEST(DataExchange, RadioGroupSavesTheCheckedIndexAndNoneAsMinusOne)
{
    Record r{"x", 1, 0, -1};
    ExchangeDialog d(r);
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.GetCheck(kChoiceA) + d.GetCheck(kChoiceB) + d.GetCheck(kChoiceC), 0);
    // With no button checked, a save writes -1; once B is checked, the same save writes its index
    // 1.
    ASSERT_TRUE(d.UpdateData(true));
    EXPECT_EQ(r.choice, -1);
    d.SetCheck(kChoiceB, 1);
    ASSERT_TRUE(d.UpdateData(true));
    EXPECT_EQ(r.choice, 1);
    d.DestroyWindow();
}

TEST(Beep, GoesThroughTheHandlerWhileOneIsSet)
{
    int beeps = 0;
    // SetBeepHandler returns the handler it replaces. Restoring it at the end keeps later Beep
    // calls away from this lambda, whose captured counter is gone once the test returns.
    auto previous = SetBeepHandler([&] { ++beeps; });
    Beep();
    Beep();
    EXPECT_EQ(beeps, 2);
    SetBeepHandler(previous);
}

namespace {

class DropDialog : public Dialog {
public:
    DropDialog() : Dialog(ExchangeTemplate()) {}
    // One entry per call of OnDropFiles, holding the paths of that drop in order.
    std::vector<std::vector<std::string>> drops;

protected:
    void OnDropFiles(const std::vector<std::string>& paths) override { drops.push_back(paths); }
};

// Drags `data` over `target` and drops it there, as the platform delivers it.
bool DropOn(QWidget* target, QMimeData* data)
{
    const QPoint at = target->rect().center();
    // The drag enter comes first, and there the dialog decides whether it takes the drop. A
    // refused enter returns false without sending a drop event.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

TEST(DropFiles, DroppedLocalFilesReachTheDialogOnlyWhileItAcceptsThem)
{
    DropDialog d;
    ASSERT_TRUE(d.Create());
    QMimeData data;
    // Two local files around one web URL. The expected result shows that only the local paths
    // reach the dialog, in their order, with the umlaut path read back as the same std::string
    // text.
    data.setUrls({QUrl::fromLocalFile("/tmp/Preisliste.csv"), QUrl("https://example.org/x"),
                  QUrl::fromLocalFile(ToQString("/tmp/Bücher.txt"))});
    // Before DragAcceptFiles(true), the enter is refused and nothing is recorded.
    EXPECT_FALSE(DropOn(WidgetForTests(d), &data));
    EXPECT_TRUE(d.drops.empty());

    d.DragAcceptFiles(true);
    EXPECT_TRUE(DropOn(WidgetForTests(d), &data));
    ASSERT_EQ(d.drops.size(), 1u);
    EXPECT_EQ(d.drops[0], (std::vector<std::string>{"/tmp/Preisliste.csv", "/tmp/Bücher.txt"}));

    QMimeData onlyWeb;
    onlyWeb.setUrls({QUrl("https://example.org/x")});
    // A drop holding only a web URL has no local path, so OnDropFiles is not called and drops
    // keeps its one entry; the result of DropOn is not checked here.
    DropOn(WidgetForTests(d), &onlyWeb);
    EXPECT_EQ(d.drops.size(), 1u);

    d.DragAcceptFiles(false);
    EXPECT_FALSE(DropOn(WidgetForTests(d), &data));
    EXPECT_EQ(d.drops.size(), 1u);
    d.DestroyWindow();
}

namespace {

// Refuses to let the focus leave the count field while it is empty; records
// the order of commands.
class GuardDialog : public Dialog {
public:
    GuardDialog() : Dialog(ExchangeTemplate()) {}
    // seen logs the order in which commands 501 to 503 are handled; asked logs the param of each
    // FN_MAYLEAVE, which the focus test shows is the id the focus would move to.
    std::vector<std::string> seen;
    std::vector<int> asked;

protected:
    intptr_t OnCommand(const Command& c) override
    {
        if (c.code == FN_MAYLEAVE) {
            asked.push_back(static_cast<int>(c.param));
            // Answering 1 refuses the move, and only when the control being left is the count edit
            // and its text is empty; any other control may always be left.
            return c.id == kCountEdit && GetItemText(kCountEdit).empty() ? 1 : 0;
        }
        // While 501 is being handled, it posts 502 and sends 503; the 1 it returns is the value
        // SendCommand(501) gives back.
        if (c.id == 501) {
            seen.push_back("501 begin");
            PostCommand(502);
            SendCommand(503);
            seen.push_back("501 end");
            return 1;
        }
        if (c.id == 502 || c.id == 503)
            seen.push_back(std::to_string(c.id));
        // Every other command goes to the base handling, so OK and Cancel still behave as usual.
        return Dialog::OnCommand(c);
    }
};

}  // namespace

TEST(Commands, TheMayLeaveAnswerDecidesWhetherTheFocusMoves)
{
    GuardDialog d;
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(dialog_test::Activate(WidgetForTests(d)));
    d.SetFocusTo(kCountEdit);
    ASSERT_EQ(d.FocusId(), kCountEdit);
    // The SetFocusTo above may already have asked; clearing the log leaves only the question
    // raised by the Tab.
    d.asked.clear();

    // Tab from the empty count edit asks with param kFlagBox, the next tab stop, gets 1 back, and
    // so the focus stays.
    Press(EditOf(d, kCountEdit), Qt::Key_Tab);
    EXPECT_EQ(d.FocusId(), kCountEdit);
    EXPECT_EQ(d.asked, std::vector<int>{kFlagBox});

    // After a 7 is typed, the edit is no longer empty, the answer is 0, and Tab moves the focus to
    // the check box.
    Press(EditOf(d, kCountEdit), 0, Qt::NoModifier, QStringLiteral("7"));
    Press(EditOf(d, kCountEdit), Qt::Key_Tab);
    EXPECT_EQ(d.FocusId(), kFlagBox);
    d.DestroyWindow();
}

TEST(Commands, APostedCommandArrivesAfterTheCurrentOneAndASentOneAtOnce)
{
    GuardDialog d;
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.SendCommand(501), 1);
    // The sent 503 is handled inside 501's handler, between begin and end; the posted 502 is not
    // yet there.
    EXPECT_EQ(d.seen, (std::vector<std::string>{"501 begin", "503", "501 end"}));
    // Up to ten event rounds, stopping as soon as the posted 502 has been handled.
    for (int i = 0; i < 10 && d.seen.size() < 4; ++i)
        QApplication::processEvents();
    EXPECT_EQ(d.seen, (std::vector<std::string>{"501 begin", "503", "501 end", "502"}));
    d.DestroyWindow();
}

// A disabled window (a wait dialog's parent) takes no input, while a window
// opened from it stays usable.
TEST(DisabledWindow, BlocksItsOwnInputButNotAWindowOpenedFromIt)
{
    Record outerRecord{"außen", 1, 0, 0};
    Record innerRecord{"innen", 2, 0, 0};
    ExchangeDialog outer(outerRecord);
    ASSERT_TRUE(outer.Create());
    ExchangeDialog inner(innerRecord);
    // inner is created with outer as its parent, yet disabling outer leaves inner and its controls
    // enabled.
    ASSERT_TRUE(inner.Create(&outer));
    outer.EnableWindow(false);
    EXPECT_FALSE(outer.IsWindowEnabled());
    EXPECT_TRUE(inner.IsWindowEnabled());
    EXPECT_FALSE(EditOf(outer, kNameEdit)->isEnabled());
    EXPECT_TRUE(EditOf(inner, kNameEdit)->isEnabled());

    ASSERT_TRUE(dialog_test::Activate(WidgetForTests(inner)));
    TypeInto(inner, kNameEdit, "neu");
    EXPECT_EQ(inner.GetItemText(kNameEdit), "neu");
    TypeInto(outer, kNameEdit, "x");
    // The keys sent to the disabled outer edit change nothing, so it keeps the text it was loaded
    // with.
    EXPECT_EQ(outer.GetItemText(kNameEdit), "außen");

    outer.EnableWindow(true);
    // Enabling outer again leaves inner enabled as it was.
    EXPECT_TRUE(inner.IsWindowEnabled());
    inner.DestroyWindow();
    outer.DestroyWindow();
}
