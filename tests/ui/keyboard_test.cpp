// The keyboard ways through a dialog as a user goes them: Tab and Shift+Tab,
// radio groups by their group marks, the arrows and Space in a group, "&"
// mnemonics with Alt, the focus mark, and edits that refuse what they cannot
// hold. Real widgets, keys sent as the platform sends them, results read from
// what the dialog reports and shows.
#include "support/widget_access.h"
#include "ui/dialog/dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "ui/app/beep.h"
#include "ui/boxes/message_box.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"

using namespace ui;
using namespace dialog_test;

namespace {

constexpr uint32_t kGroupTab = WS_VISIBLE | WS_TABSTOP | WS_GROUP;

QWidget* W(Dialog& d, int id) { return WidgetForTests(*d.Item(id)); }

// Presses a key on whatever has the focus.
void KeyOnFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    Press(target, key, mods, text);
    QApplication::processEvents();
}

// Types characters into the focus.
void TypeKeys(const QString& text)
{
    for (QChar ch : text)
        KeyOnFocus(ch.isLetter() ? ch.toUpper().unicode() : ch.unicode(), Qt::NoModifier, QString(ch));
}

struct Shown {
    explicit Shown(Dialog& d) : dialog(d)
    {
        EXPECT_TRUE(d.Create());
        d.ShowWindow(SW_SHOW);
        EXPECT_TRUE(Activate(WidgetForTests(d)));
    }
    ~Shown() { dialog.DestroyWindow(); }
    Dialog& dialog;
};

// Counts the beeps while it lives.
struct BeepCounter {
    BeepCounter()
    {
        before = SetBeepHandler([this] { ++count; });
    }
    ~BeepCounter() { SetBeepHandler(before); }
    int count = 0;
    std::function<void()> before;
};

// Keeps every box's text and answers OK.
struct Boxes : MessageBoxBackend {
    Boxes() { before = SetMessageBoxBackend(this); }
    ~Boxes() override { SetMessageBoxBackend(before); }
    int Show(const BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        return IDOK;
    }
    std::vector<std::string> texts;
    MessageBoxBackend* before = nullptr;
};

// A form with one control of each kind that takes input, and some that Tab
// must pass by.
enum : int {
    kFirstName = 10,
    kShownOnly = 11,
    kOff = 12,
    kHiddenEdit = 13,
    kAuto = 20,
    kManual = 21,
    kOther = 22,
    kAddress = 30,
    kSave = 40,
    kKind = 41,
    kChoices = 42,
    kRows = 43,
};

DialogTemplate Form()
{
    DialogTemplate t;
    t.caption = "Formular";
    t.cx = 240;
    t.cy = 170;
    t.controls = {
        {-1, ControlKind::Static, "Name:", 7, 7, 50, 10},
        {kFirstName, ControlKind::Edit, "", 60, 5, 100, 12, kGroupTab},
        {kShownOnly, ControlKind::Edit, "fest", 60, 20, 100, 12, kTab | ES_READONLY},
        {kOff, ControlKind::Edit, "", 60, 35, 100, 12, kTab | WS_DISABLED},
        {kHiddenEdit, ControlKind::Edit, "", 60, 50, 100, 12, WS_TABSTOP},
        {kAuto, ControlKind::RadioButton, "Automatisch", 7, 65, 80, 10, kGroupTab},
        {kManual, ControlKind::RadioButton, "Von Hand", 7, 77, 80, 10, kTab},
        {kOther, ControlKind::RadioButton, "Anders", 7, 89, 80, 10, WS_VISIBLE},
        {-1, ControlKind::Static, "Adresse:", 7, 103, 50, 10, WS_VISIBLE | WS_GROUP},
        {kAddress, ControlKind::Edit, "", 60, 101, 100, 12, kGroupTab},
        {kSave, ControlKind::CheckBox, "Speichern", 7, 117, 80, 10, kTab},
        {kKind, ControlKind::ComboBox, "", 100, 117, 80, 60, kTab | CBS_DROPDOWNLIST},
        {kChoices, ControlKind::ListBox, "", 190, 5, 45, 60, kTab},
        {kRows, ControlKind::ListView, "", 190, 70, 45, 40, kTab},
        {IDOK, ControlKind::PushButton, "OK", 130, 150, 50, 14, kGroupTab | BS_DEFPUSHBUTTON},
        {IDCANCEL, ControlKind::PushButton, "Abbrechen", 184, 150, 50, 14, kTab},
    };
    return t;
}

std::vector<int> Walk(Dialog& d, int steps, Qt::KeyboardModifiers mods)
{
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) {
        KeyOnFocus(mods & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mods);
        seen.push_back(d.FocusId());
    }
    return seen;
}

}  // namespace

// Tab reaches every control that takes input, buttons too, in the order of the
// description; it passes read-only, disabled and hidden ones by; the radio
// group is one stop, entered at its checked button, wherever the walk comes from.
TEST(Keyboard, TabWalksTheStopsInTheDescriptionsOrder)
{
    RecordingDialog d(Form());
    Shown shown(d);
    d.SetCheck(kManual, BST_CHECKED);
    d.SetFocusTo(kFirstName);
    EXPECT_EQ(Walk(d, 9, Qt::NoModifier),
              (std::vector<int>{kManual, kAddress, kSave, kKind, kChoices, kRows, IDOK, IDCANCEL, kFirstName}));
    EXPECT_EQ(Walk(d, 9, Qt::ShiftModifier),
              (std::vector<int>{IDCANCEL, IDOK, kRows, kChoices, kKind, kSave, kAddress, kManual, kFirstName}));
    // A field that became read-only is passed by, one that became editable is a stop.
    d.Item<Edit>(kAddress)->SetReadOnly(true);
    d.Item<Edit>(kShownOnly)->SetReadOnly(false);
    d.SetFocusTo(kFirstName);
    EXPECT_EQ(Walk(d, 3, Qt::NoModifier), (std::vector<int>{kShownOnly, kManual, kSave}));
    // Without a checked button the group is entered at the button reached.
    d.SetCheck(kManual, BST_UNCHECKED);
    d.SetFocusTo(kSave);
    EXPECT_EQ(Walk(d, 1, Qt::ShiftModifier), (std::vector<int>{kOther}));
}

// A radio group runs from one group mark to the next, whatever the ids: two
// buttons with ids apart are one group, consecutive ids split by a mark are two.
TEST(Keyboard, RadioGroupsFollowTheGroupMarks)
{
    struct Case {
        const char* why;
        int first, second, third;
        uint32_t secondStyle, thirdStyle;
        bool secondClearsFirst, thirdClearsFirst;
    } const cases[] = {
        {"ids apart, one group", 1056, 1058, 1070, kTab, kTab, true, true},
        {"consecutive ids, a mark between", 200, 201, 202, kGroupTab, kTab, false, false},
        {"a label without a mark stays in the group", 300, 301, 305, kTab, kTab, true, true},
    };
    for (const Case& c : cases) {
        DialogTemplate t;
        t.cx = 200;
        t.cy = 80;
        t.controls = {
            {c.first, ControlKind::RadioButton, "Alles", 7, 7, 60, 10, kGroupTab},
            {c.second, ControlKind::RadioButton, "Seiten", 7, 19, 60, 10, c.secondStyle},
            {-1, ControlKind::Static, "von", 70, 19, 20, 10, WS_VISIBLE},
            {c.third, ControlKind::RadioButton, "Auswahl", 7, 31, 60, 10, c.thirdStyle},
            {IDOK, ControlKind::PushButton, "OK", 7, 50, 50, 14, kGroupTab},
        };
        RecordingDialog d(t);
        Shown shown(d);
        d.SetCheck(c.first, BST_CHECKED);
        d.SetFocusTo(c.first);
        KeyOnFocus(Qt::Key_Down);
        EXPECT_EQ(d.FocusId(), c.secondClearsFirst ? c.second : c.first) << c.why;
        static_cast<QAbstractButton*>(W(d, c.second))->click();
        EXPECT_EQ(d.GetCheck(c.first), c.secondClearsFirst ? BST_UNCHECKED : BST_CHECKED) << c.why;
        static_cast<QAbstractButton*>(W(d, c.first))->click();
        static_cast<QAbstractButton*>(W(d, c.third))->click();
        EXPECT_EQ(d.GetCheck(c.first), c.thirdClearsFirst ? BST_UNCHECKED : BST_CHECKED) << c.why;
    }
}

// The arrows move the choice within the group (round at its ends, past a
// disabled button); each move is a click the dialog hears; Space chooses the
// focused button and a second Space leaves it chosen.
TEST(Keyboard, ArrowsMoveTheChoiceWithinTheGroupAndSpaceChooses)
{
    RecordingDialog d(Form());
    Shown shown(d);
    d.SetCheck(kAuto, BST_CHECKED);
    d.SetFocusTo(kAuto);
    struct Step {
        int key;
        int focus;
    } const steps[] = {
        {Qt::Key_Down, kManual}, {Qt::Key_Right, kOther}, {Qt::Key_Down, kAuto},
        {Qt::Key_Up, kOther},    {Qt::Key_Left, kManual},
    };
    for (const Step& s : steps) {
        const size_t clicks = d.CommandsFor(s.focus).size();
        KeyOnFocus(s.key);
        EXPECT_EQ(d.FocusId(), s.focus);
        for (int id : {kAuto, kManual, kOther})
            EXPECT_EQ(d.GetCheck(id), id == s.focus ? BST_CHECKED : BST_UNCHECKED) << s.focus << " " << id;
        EXPECT_EQ(d.CommandsFor(s.focus).size(), clicks + 1) << s.focus;
    }
    d.EnableItem(kOther, false);
    KeyOnFocus(Qt::Key_Up);
    EXPECT_EQ(d.FocusId(), kAuto);
    KeyOnFocus(Qt::Key_Up);
    EXPECT_EQ(d.FocusId(), kManual);

    d.SetCheck(kManual, BST_UNCHECKED);
    d.SetCheck(kAuto, BST_CHECKED);
    KeyOnFocus(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(d.GetCheck(kManual), BST_CHECKED);
    EXPECT_EQ(d.GetCheck(kAuto), BST_UNCHECKED);
    KeyOnFocus(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(d.GetCheck(kManual), BST_CHECKED);
}

// Whichever control has the focus carries a frame just outside it, in the
// highlight colour; the control that lost the focus carries none.
TEST(Keyboard, TheFocusedControlIsMarked)
{
    RecordingDialog d(Form());
    Shown shown(d);
    QWidget* window = WidgetForTests(d);
    const QColor mark = window->palette().color(QPalette::Highlight);
    // A point of the frame: left of the control, at its middle height.
    auto ring = [&](int id) {
        const QRect g = W(d, id)->geometry();
        return QPoint(g.left() - 3, g.center().y());
    };
    const int kinds[] = {kFirstName, kManual, kSave, kKind, kChoices, kRows, IDOK};
    for (int id : kinds) {
        d.SetFocusTo(id);
        QApplication::processEvents();
        const QImage image = window->grab().toImage();
        for (int other : kinds)
            EXPECT_EQ(QColor(image.pixel(ring(other))) == mark, other == id) << "focus " << id << " at " << other;
    }
}

// Alt with the letter that "&" marks: a label hands the focus to the control
// after it, a push button is clicked, a check box toggled, a radio button
// chosen; the label shows its text without the "&".
TEST(Keyboard, AltWithAMarkedLetterActsOnItsControl)
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    t.controls = {
        {-1, ControlKind::Static, "&vor", 7, 7, 30, 10},
        {100, ControlKind::Edit, "", 40, 5, 40, 12, kGroupTab},
        {-1, ControlKind::Static, "&bis", 90, 7, 30, 10},
        {101, ControlKind::Edit, "", 120, 5, 40, 12, kTab},
        {-1, ControlKind::Static, "vor", 7, 20, 30, 10},
        {102, ControlKind::CheckBox, "&Merken", 7, 35, 60, 10, kGroupTab},
        {103, ControlKind::RadioButton, "&Alles", 7, 50, 60, 10, kGroupTab},
        {104, ControlKind::RadioButton, "&Seiten", 70, 50, 60, 10, kTab},
        {105, ControlKind::PushButton, "&Drucken", 7, 70, 60, 14, kGroupTab},
        {IDOK, ControlKind::PushButton, "OK", 100, 70, 50, 14, kTab},
    };
    RecordingDialog d(t);
    Shown shown(d);
    d.SetCheck(103, BST_CHECKED);
    d.SetFocusTo(IDOK);
    KeyOnFocus('B', Qt::AltModifier);
    EXPECT_EQ(d.FocusId(), 101);
    KeyOnFocus('V', Qt::AltModifier);
    EXPECT_EQ(d.FocusId(), 100);
    KeyOnFocus('M', Qt::AltModifier);
    EXPECT_EQ(d.GetCheck(102), BST_CHECKED);
    KeyOnFocus('S', Qt::AltModifier);
    EXPECT_EQ(d.GetCheck(104), BST_CHECKED);
    EXPECT_EQ(d.GetCheck(103), BST_UNCHECKED);
    KeyOnFocus('D', Qt::AltModifier);
    EXPECT_EQ(d.CommandsFor(105).size(), 1u);
    // No "&" on screen: the marked label inks no further right than the plain one.
    auto inkEnd = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int end = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    end = x;
        return end;
    };
    QLabel* marked = nullptr;
    QLabel* plain = nullptr;
    for (QLabel* l : WidgetForTests(d)->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("&vor"))
            marked = l;
        if (l->text() == QStringLiteral("vor"))
            plain = l;
    }
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(inkEnd(plain), 0);
    EXPECT_LE(inkEnd(marked), inkEnd(plain) + 1);
    EXPECT_EQ(d.GetItemText(-1), "&vor");  // the text itself keeps its mark
}

// What an edit cannot hold is refused as it is typed or pasted, with a beep:
// nothing is cut or changed in silence. A number beyond its range says so.
TEST(Keyboard, EditsRefuseWhatTheyCannotHold)
{
    struct Case {
        const char* why;
        uint32_t style;
        int limit;
        long long max;  // -1: no range
        const char* typed;
        const char* pasted;
        const char* shown;
        int beeps;
        bool rangeBox;
    } const cases[] = {
        {"typing stops at the limit", 0, 5, -1, "abcdefg", "", "abcde", 2, false},
        {"a paste longer than the room is refused whole", 0, 5, -1, "ab", "cdefgh", "ab", 1, false},
        {"a paste that fits is taken", 0, 5, -1, "ab", "cde", "abcde", 0, false},
        {"a port beyond 65535", ES_NUMBER, 5, 65535, "70000", "", "7000", 1, true},
        {"the highest port", ES_NUMBER, 5, 65535, "65535", "", "65535", 0, false},
        {"a customer number beyond 32 bits", ES_NUMBER, 10, 4294967295LL, "4294971007", "", "429497100", 1, true},
        {"letters in a number", ES_NUMBER, 10, 4294967295LL, "12a3", "", "123", 1, false},
        {"a pasted number beyond the range", ES_NUMBER, 10, 4294967295LL, "", "99999999999", "", 1, true},
    };
    for (const Case& c : cases) {
        DialogTemplate t;
        t.cx = 200;
        t.cy = 40;
        t.controls = {{100, ControlKind::Edit, "", 7, 7, 150, 12, kGroupTab | c.style}};
        RecordingDialog d(t);
        Shown shown(d);
        Boxes boxes;
        auto* edit = d.Item<Edit>(100);
        edit->SetLimitText(c.limit);
        if (c.max >= 0)
            edit->SetNumberRange(static_cast<uint64_t>(c.max), "Zu gross");
        d.SetFocusTo(100);
        BeepCounter beeps;
        TypeKeys(QString::fromLatin1(c.typed));
        if (*c.pasted != '\0') {
            QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
            KeyOnFocus(Qt::Key_V, Qt::ControlModifier);
        }
        QApplication::processEvents();
        EXPECT_EQ(d.GetItemText(100), c.shown) << c.why;
        EXPECT_EQ(beeps.count, c.beeps) << c.why;
        EXPECT_EQ(boxes.texts, c.rangeBox ? std::vector<std::string>{"Zu gross"} : std::vector<std::string>{}) << c.why;
        // The program's own text is shown as it is, without a word.
        edit->SetText("123456789012");
        EXPECT_EQ(d.GetItemText(100), "123456789012") << c.why;
        EXPECT_EQ(beeps.count, c.beeps) << c.why;
    }
}

// A read-only edit is drawn on the dialog's face, an editable one on the edit
// colour, and the look follows every switch.
TEST(Keyboard, AnEditLooksAsItBehaves)
{
    RecordingDialog d(Form());
    Shown shown(d);
    QWidget* window = WidgetForTests(d);
    const QColor face = window->palette().color(QPalette::Window);
    const QColor base = W(d, kFirstName)->palette().color(QPalette::Base);
    ASSERT_NE(face, base);
    EXPECT_EQ(W(d, kShownOnly)->palette().color(QPalette::Base), face);
    auto* address = d.Item<Edit>(kAddress);
    address->SetReadOnly(true);
    EXPECT_EQ(W(d, kAddress)->palette().color(QPalette::Base), face);
    address->SetReadOnly(false);
    EXPECT_EQ(W(d, kAddress)->palette().color(QPalette::Base), base);
}
